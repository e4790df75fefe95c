// The breadcrumbs' texts, made once each and shared by the events that carry them, and the crash handler's
// context kept in step with them.
#include "Core.h"

namespace tavit::platform::crash {

void CrashReporter::Core::rebuild_crash_context() {
    // The events waiting take their texts now: the scope's breadcrumbs may have been replaced.
    for (auto& pending : pending_events) {
        take_breadcrumb_texts(pending);
    }
    retained_texts.clear();
    first_breadcrumb += breadcrumb_texts.size();
    first_retained = first_breadcrumb;
    breadcrumb_texts.clear();
    for (const auto& breadcrumb : scope.breadcrumbs()) {
        breadcrumb_texts.push_back(std::make_shared<const std::string>(dump(to_json(breadcrumb))));
    }
    if (!crash_handler) {
        return;
    }
    nlohmann::json members{{"event_id", crash_event_id}, {"level", "fatal"}, {"tags", scope.tags()}};
    add_common_members(members);
    const std::string text = dump(members);
    crash_members.assign(text, 1, text.size() - 2);
    crash_context.assign(kBreadcrumbsOpen);
    for (std::size_t i = 0; i < breadcrumb_texts.size(); ++i) {
        if (i > 0) {
            crash_context.push_back(',');
        }
        crash_context.append(*breadcrumb_texts[i]);
    }
    crash_context.append(kBreadcrumbsClose);
    crash_context.append(crash_members);
    publish_crash_context();
}

void CrashReporter::Core::add_crash_breadcrumb(const Breadcrumb& breadcrumb) {
    auto text = std::make_shared<const std::string>(dump(to_json(breadcrumb)));
    const std::size_t tail = kBreadcrumbsClose.size() + crash_members.size();
    if (crash_handler) {
        // The new text goes in before the tail; the texts the scope let go leave from the front.
        std::string entry;
        entry.reserve(text->size() + 1);
        if (!breadcrumb_texts.empty()) {
            entry.push_back(',');
        }
        entry.append(*text);
        crash_context.insert(crash_context.size() - tail, entry);
    }
    breadcrumb_texts.push_back(std::move(text));
    while (breadcrumb_texts.size() > scope.breadcrumbs().size()) {
        if (crash_handler) {
            // The oldest text and the comma after it (there is always a newer text behind it).
            crash_context.erase(kBreadcrumbsOpen.size(), breadcrumb_texts.front()->size() + 1);
        }
        // Kept while an event waiting to be built holds it.
        if (oldest_needed_breadcrumb() <= first_breadcrumb) {
            retained_texts.push_back(std::move(breadcrumb_texts.front()));
        } else {
            retained_texts.clear();
            first_retained = first_breadcrumb + 1;
        }
        breadcrumb_texts.pop_front();
        ++first_breadcrumb;
    }
    publish_crash_context();
}

void CrashReporter::Core::take_breadcrumb_texts(PendingEvent& pending) {
    if (pending.texts_taken) {
        return;
    }
    pending.breadcrumbs.reserve(pending.breadcrumb_count);
    for (std::uint64_t number = pending.first_breadcrumb;
         number < pending.first_breadcrumb + pending.breadcrumb_count; ++number) {
        if (number >= first_breadcrumb) {
            pending.breadcrumbs.push_back(breadcrumb_texts[number - first_breadcrumb]);
        } else {
            pending.breadcrumbs.push_back(retained_texts[number - first_retained]);
        }
    }
    pending.texts_taken = true;
}

std::uint64_t CrashReporter::Core::oldest_needed_breadcrumb() const {
    // Events wait in the order they were captured: the first one that still needs texts needs the oldest.
    for (const auto& pending : pending_events) {
        if (!pending.texts_taken) {
            return pending.first_breadcrumb;
        }
    }
    return UINT64_MAX;
}

void CrashReporter::Core::drop_unneeded_texts() {
    const std::uint64_t needed = std::min(oldest_needed_breadcrumb(), first_breadcrumb);
    while (!retained_texts.empty() && first_retained < needed) {
        retained_texts.pop_front();
        ++first_retained;
    }
    if (retained_texts.empty()) {
        first_retained = first_breadcrumb;
    }
}

void CrashReporter::Core::publish_crash_context() {
    if (!crash_handler) {
        return;
    }
    if (!detail::publish_crash_context(crash_context, crash_context.size() - crash_members.size())) {
        // Too large: the breadcrumbs give way, the rest is small.
        detail::publish_crash_context(crash_members);
    }
}

}  // namespace tavit::platform::crash
