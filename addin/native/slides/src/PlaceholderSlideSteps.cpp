/*
 * Prepares a slide's animation steps and stores its metadata as tags. RebuildTimelineSteps clears
 * the main sequence before adding one effect on the title for each step after the first.
 * SaveSlideMetadata is independent of it and writes whichever metadata fields are set.
 */
#include "tavit/native/slides/PlaceholderSlideSteps.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "tavit/native/objects/CEffect.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CSequence.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/native/objects/CTimeLine.h"
#include "tavit/native/objects/CTiming.h"

namespace tavit::native {
namespace {

// Empties the sequence from the front, reading the count again after each delete. The loop ends at
// zero or at the first sign that a delete had no effect. An early stop is logged but not reported
// to the caller, which carries on.
void DeleteAllEffects(const CSequence& sequence) {
    std::int32_t count = sequence.Count();
    while (count >= 1) {
        // Item 1 is asked for every time because the remaining effects move up after a delete:
        // three effects go as 3, 2, 1, 0. A rising index would skip every second one.
        const std::optional<CEffect> effect = sequence.Item(1);
        if (!effect) {
            NATIVE_LOG_ERROR(
                g_log_app, "UpdateTimelineStepsForSlide stopped deleting effects: no effect 1 of %d.", count);
            return;
        }
        const ScopedVariant result(effect->Delete());
        NATIVE_LOG_ERROR(g_log_app, "UpdateTimelineStepsForSlide delete effect result: %{public}s",
                         result->ToString().c_str());
        if (result->IsError()) {
            NATIVE_LOG_ERROR(g_log_app,
                             "UpdateTimelineStepsForSlide stopped deleting effects: delete failed.");
            return;
        }
        // A sequence that keeps its length would make this loop endless.
        const std::int32_t left = sequence.Count();
        if (left >= count) {
            NATIVE_LOG_ERROR(g_log_app,
                             "UpdateTimelineStepsForSlide stopped deleting effects: %d effects left of %d.",
                             left, count);
            return;
        }
        count = left;
    }
}

}  // namespace

void RebuildTimelineSteps(const CSlide& slide, const CShape& title, std::uint32_t steps,
                          float effectDuration) {
    // Checked before the slide is touched, so a rejected step count leaves the existing effects in
    // place. Exactly kMaxTimelineSteps is still accepted.
    if (steps > kMaxTimelineSteps)
        throw std::invalid_argument(fmt::format("A timeline of {} steps is more than a slide is given ({}).",
                                                steps, kMaxTimelineSteps));
    const CSequence sequence = slide.TimeLine().MainSequence();
    DeleteAllEffects(sequence);
    // This comes after the deletion, so 0 or 1 steps leaves the timeline cleared rather than
    // unchanged. It also keeps the unsigned subtraction below from wrapping at 0.
    if (steps < 2)
        return;
    // The first step needs no effect: 4 steps take 3 effects, and 1 step takes none.
    const std::uint32_t wanted = steps - 1;
    std::uint32_t created = 0;
    for (std::uint32_t i = 0; i < wanted; ++i) {
        NATIVE_LOG_ERROR(g_log_app, "UpdateTimelineStepsForSlide AddEffect())");
        const std::optional<CEffect> effect = sequence.AddEffect(title, kTimelineStepEffect);
        // An effect that could not be added is skipped without a retry, so the slide may end up
        // with fewer steps than asked for. The caller is not told; the final log line gives both
        // numbers.
        if (!effect)
            continue;
        effect->Timing().Duration(effectDuration);
        ++created;
    }
    NATIVE_LOG_INFO(g_log_app, "UpdateTimelineStepsForSlide created %d out of %d effects for timeline.",
                    static_cast<int>(created), static_cast<int>(wanted));
}

// Writes the tags in the order of the table and returns the first failing code, or S_OK. Tags
// written before a failure stay on the slide, so a failed save can leave new and old values side
// by side.
HRESULT SaveSlideMetadata(const CSlide& slide, const TavitSlideMetadata& metadata) {
    const CTags tags = slide.Tags();
    // The table holds pointers into `metadata` and copies no text, so `metadata` has to stay alive
    // until the loop is done.
    const std::pair<const char*, const char*> fields[] = {
        {CPlaceholderSlideTags::TAVIT_SLIDE_TAG_TYPE, metadata.type},
        {CPlaceholderSlideTags::TAVIT_SLIDE_TAG_POLL_UUID, metadata.pollUuid},
        {CPlaceholderSlideTags::TAVIT_SLIDE_TAG_POLL_QUESTION_UUID, metadata.pollQuestionUuid},
        {CPlaceholderSlideTags::TAVIT_SLIDE_TAG_KEEP_POLL_ACTIVE, metadata.keepPollActive},
        {CPlaceholderSlideTags::TAVIT_SLIDE_TAG_TIMELINE, metadata.timeline},
    };
    for (const auto& [name, text] : fields) {
        // A null field means "leave alone": its tag is neither written nor removed, so a value
        // from an earlier save survives. An empty string is not null and is passed on.
        if (!text)
            continue;
        if (const HRESULT hr = TakeResultCode(tags.Add(name, text)); FAILED(hr)) {
            NATIVE_LOG_ERROR(g_log_app, "PowerPoint refused the slide tag %{public}s. hr=0x%X", name,
                             static_cast<unsigned>(hr));
            return hr;
        }
    }
    return S_OK;
}

}  // namespace tavit::native
