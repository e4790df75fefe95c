#include "tavit/standins/powerpoint/Animation.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

Timing::Timing(std::int32_t triggerType) : DispatchObject("Timing"), triggerType_(triggerType) {
    detail::SingleProperty(
        *this, "Duration", [this] { return duration_; },
        [this](const Invocation& c, float value) {
            if (!(value > 0.0f) || value > 59.0f)
                return detail::OutOfRange(c, u"Timing.Duration");
            duration_ = value;
            return S_OK;
        });
    detail::LongProperty(*this, "TriggerType", [this] { return triggerType_; });
}

Effect::Effect(Ref<Shape> shape, std::int32_t effectType, std::int32_t level, std::int32_t trigger,
               Sequence* owner)
    : DispatchObject("Effect"),
      shape_(std::move(shape)),
      effectType_(effectType),
      level_(level),
      timing_(Make<Timing>(trigger)),
      owner_(owner) {
    detail::LongProperty(*this, "EffectType", [this] { return effectType_; });
    detail::ChildProperty<Timing>(*this, "Timing", [this] { return timing_.get(); });
    detail::ChildProperty<Shape>(*this, "Shape", [this] { return shape_.get(); });
    AddProperty("Index", [this](const Invocation& c) {
        if (!owner_)
            return detail::ObjectGone(c, u"Effect.Index");
        const auto& items = owner_->items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == this)
                return c.ReturnLong(static_cast<std::int32_t>(i + 1));
        return detail::ObjectGone(c, u"Effect.Index");
    });
    AddMethod("Delete", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (!owner_)
            return detail::ObjectGone(c, u"Effect.Delete");
        owner_->Remove(this);
        return S_OK;
    });
}

Sequence::Sequence() : DispatchObject("Sequence") {
    detail::LongProperty(*this, "Count", [this] { return detail::CountOf(items_); });
    AddMethod("Item",
              [this](const Invocation& c) { return detail::ItemByIndex(c, items_, u"Sequence.Item"); });
    // AddEffect(Shape, effectId, Level, trigger, Index): the last three optional.
    AddMethod("AddEffect", [this](const Invocation& c) {
        Arguments args(c, 5);
        IDispatch* target = args.Dispatch(0);
        const std::int32_t effectId = args.Long(1);
        const std::int32_t level = args.OptionalLong(2).value_or(msoAnimateLevelNone);
        const std::int32_t trigger = args.OptionalLong(3).value_or(msoAnimTriggerOnPageClick);
        const std::int32_t index = args.OptionalLong(4).value_or(-1);
        if (!args.ok())
            return args.status();
        Shape* shape = target && resolver_ ? resolver_(target) : nullptr;
        if (!shape)
            return c.RaiseException(E_INVALIDARG,
                                    u"Sequence.AddEffect : Invalid request. The shape is not on this slide.");
        if (effectId < 1 || effectId > msoAnimEffectLast || level < msoAnimateLevelNone || level > 9 ||
            trigger < 0 || trigger > msoAnimTriggerOnShapeClick + 1 ||
            (index != -1 && (index < 1 || index > detail::CountOf(items_) + 1)))
            return detail::OutOfRange(c, u"Sequence.AddEffect");
        return c.ReturnDispatch(Add(*shape, effectId, level, trigger, index).get());
    });
}

Sequence::~Sequence() {
    for (auto& effect : items_)
        effect->Detach();
}

Ref<Effect> Sequence::Add(Shape& shape, std::int32_t effectType, std::int32_t level, std::int32_t trigger,
                          std::int32_t index) {
    auto effect = Make<Effect>(Ref<Shape>::Retain(&shape), effectType, level, trigger, this);
    if (index < 1 || index > detail::CountOf(items_)) {
        items_.push_back(effect);
    } else {
        items_.insert(items_.begin() + (index - 1), effect);
    }
    return effect;
}

void Sequence::Remove(Effect* effect) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const Ref<Effect>& e) { return e.get() == effect; });
    if (it == items_.end())
        return;
    effect->Detach();
    items_.erase(it);
}

void Sequence::RemoveEffectsOf(const Shape* shape) {
    std::erase_if(items_, [&](const Ref<Effect>& e) {
        if (&e->shape() != shape)
            return false;
        e->Detach();
        return true;
    });
}

TimeLine::TimeLine() : DispatchObject("TimeLine"), mainSequence_(Make<Sequence>()) {
    detail::ChildProperty<Sequence>(*this, "MainSequence", [this] { return mainSequence_.get(); });
}

}  // namespace tavit::standins::powerpoint
