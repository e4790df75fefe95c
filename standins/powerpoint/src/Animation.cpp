/*
 * Keeps a slide's animation effects as an ordered list that callers read and change through
 * late-bound objects. A TimeLine owns one Sequence, the Sequence holds references to its Effects,
 * and each Effect holds its Shape and a Timing. An Effect points back to its Sequence without
 * owning it, so the Sequence detaches an effect whenever it lets go of it. A caller may keep such
 * an effect, but its Index and Delete then report that the object is gone.
 */
#include "tavit/standins/powerpoint/Animation.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

Timing::Timing(std::int32_t triggerType) : DispatchObject(Members()), triggerType_(triggerType) {}

const ClassMembers& Timing::Members() {
    static const ClassMembers members("Timing", [](ClassMembers& table) {
        detail::ClassDeclarations<Timing> d(table);
        d.Single(
            "Duration", [](Timing& t) { return t.duration_; },
            [](Timing& t, const Invocation& c, float value) {
                // Written as a negation so that NaN is refused too, since it fails every
                // comparison. 0 is refused, 59 is accepted and 59.5 is not.
                if (!(value > 0.0f) || value > 59.0f)
                    return detail::OutOfRange(c, u"Timing.Duration");
                t.duration_ = value;
                return S_OK;
            });
        d.Long("TriggerType", [](Timing& t) { return t.triggerType_; });
    });
    return members;
}

Effect::Effect(Ref<Shape> shape, std::int32_t effectType, std::int32_t level, std::int32_t trigger,
               Sequence* owner)
    : DispatchObject(Members()),
      shape_(std::move(shape)),
      effectType_(effectType),
      level_(level),
      timing_(Make<Timing>(trigger)),
      owner_(owner) {}

const ClassMembers& Effect::Members() {
    static const ClassMembers members("Effect", [](ClassMembers& table) {
        detail::ClassDeclarations<Effect> d(table);
        d.Long("EffectType", [](Effect& e) { return e.effectType_; });
        d.Child("Timing", [](Effect& e) { return e.timing_.get(); });
        d.Child("Shape", [](Effect& e) { return e.shape_.get(); });
        // The position is searched for on each read and not stored, so it stays right after
        // insertions and removals. The effect at offset 2 answers 3.
        d.Property("Index", [](Effect& e, const Invocation& c) {
            if (!e.owner_)
                return detail::ObjectGone(c, u"Effect.Index");
            const auto& items = e.owner_->items();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].get() == &e)
                    return c.ReturnLong(static_cast<std::int32_t>(i + 1));
            return detail::ObjectGone(c, u"Effect.Index");
        });
        d.Method("Delete", [](Effect& e, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            if (!e.owner_)
                return detail::ObjectGone(c, u"Effect.Delete");
            // Remove drops the sequence's reference to this effect, so nothing here reads the
            // effect afterwards.
            e.owner_->Remove(&e);
            return S_OK;
        });
    });
    return members;
}

Sequence::Sequence() : DispatchObject(Members()) {}

const ClassMembers& Sequence::Members() {
    static const ClassMembers members("Sequence", [](ClassMembers& table) {
        detail::ClassDeclarations<Sequence> d(table);
        d.Long("Count", [](Sequence& s) { return detail::CountOf(s.items_); });
        d.Method("Item", [](Sequence& s, const Invocation& c) {
            return detail::ItemByIndex(c, s.items_, u"Sequence.Item");
        });
        // AddEffect(Shape, effectId, Level, trigger, Index): the last three optional.
        d.Method("AddEffect", [](Sequence& s, const Invocation& c) {
            Arguments args(c, 5);
            IDispatch* target = args.Dispatch(0);
            const std::int32_t effectId = args.Long(1);
            const std::int32_t level = args.OptionalLong(2).value_or(msoAnimateLevelNone);
            const std::int32_t trigger = args.OptionalLong(3).value_or(msoAnimTriggerOnPageClick);
            // -1 stands for an index that was not given; it passes the range check below and makes
            // Add append.
            const std::int32_t index = args.OptionalLong(4).value_or(-1);
            if (!args.ok())
                return args.status();
            // Null if no object was passed, if no resolver is set, or if the resolver does not
            // find the shape. All three end in the same error.
            Shape* shape = target && s.resolver_ ? s.resolver_(target) : nullptr;
            if (!shape)
                return c.RaiseException(
                    E_INVALIDARG, u"Sequence.AddEffect : Invalid request. The shape is not on this slide.");
            // An index may be one past the end: with two effects, 1 to 3 are accepted and 0 or 4
            // refused.
            if (effectId < 1 || effectId > msoAnimEffectLast || level < msoAnimateLevelNone || level > 9 ||
                trigger < 0 || trigger > msoAnimTriggerOnShapeClick + 1 ||
                (index != -1 && (index < 1 || index > detail::CountOf(s.items_) + 1)))
                return detail::OutOfRange(c, u"Sequence.AddEffect");
            return c.ReturnDispatch(s.Add(*shape, effectId, level, trigger, index).get());
        });
    });
    return members;
}

// Callers may still hold effects when the sequence goes, and their pointer back to it must not be
// followed any more.
Sequence::~Sequence() {
    for (auto& effect : items_)
        effect->Detach();
}

Ref<Effect> Sequence::Add(Shape& shape, std::int32_t effectType, std::int32_t level, std::int32_t trigger,
                          std::int32_t index) {
    // The effect takes its own reference to the shape, so the shape lives at least as long as the
    // effect.
    auto effect = Make<Effect>(Ref<Shape>::Retain(&shape), effectType, level, trigger, this);
    if (index < 1 || index > detail::CountOf(items_)) {
        items_.push_back(effect);
    } else {
        // Index 1 inserts in front of the first effect. With two effects, index 3 inserts at the
        // end, the same as appending.
        items_.insert(items_.begin() + (index - 1), effect);
    }
    return effect;
}

void Sequence::Remove(Effect* effect) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const Ref<Effect>& e) { return e.get() == effect; });
    if (it == items_.end())
        return;
    // Detached before the erase, because the list may hold the last reference to the effect.
    effect->Detach();
    items_.erase(it);
}

// Compares shapes by identity and detaches each match inside the predicate, while the list still
// holds it. The remaining effects keep their order.
void Sequence::RemoveEffectsOf(const Shape* shape) {
    std::erase_if(items_, [&](const Ref<Effect>& e) {
        if (&e->shape() != shape)
            return false;
        e->Detach();
        return true;
    });
}

TimeLine::TimeLine() : DispatchObject(Members()), mainSequence_(Make<Sequence>()) {}

const ClassMembers& TimeLine::Members() {
    static const ClassMembers members("TimeLine", [](ClassMembers& table) {
        detail::ClassDeclarations<TimeLine>(table).Child("MainSequence",
                                                         [](TimeLine& t) { return t.mainSequence_.get(); });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
