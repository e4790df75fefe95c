// TimeLine, Sequence, Effect and Timing: a slide's click animations.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Shape.h"

namespace tavit::standins::powerpoint {

class Sequence;

class Timing final : public DispatchObject {
  public:
    explicit Timing(std::int32_t triggerType);
    float duration() const { return duration_; }

  private:
    static const ClassMembers& Members();

    float duration_ = 0.5f;
    std::int32_t triggerType_;
};

class Effect final : public DispatchObject {
  public:
    Effect(Ref<Shape> shape, std::int32_t effectType, std::int32_t level, std::int32_t trigger,
           Sequence* owner);
    Shape& shape() { return *shape_; }
    std::int32_t effectType() const { return effectType_; }
    std::int32_t level() const { return level_; }
    Timing& timing() { return *timing_; }
    // Null once deleted or once its sequence is gone.
    Sequence* owner() const { return owner_; }
    void Detach() { owner_ = nullptr; }

  private:
    static const ClassMembers& Members();

    Ref<Shape> shape_;
    std::int32_t effectType_;
    std::int32_t level_;
    Ref<Timing> timing_;
    Sequence* owner_;
};

class Sequence final : public DispatchObject {
  public:
    Sequence();
    ~Sequence() override;
    const std::vector<Ref<Effect>>& items() const { return items_; }
    Ref<Effect> Add(Shape& shape, std::int32_t effectType, std::int32_t level = 0,
                    std::int32_t trigger = msoAnimTriggerOnPageClick, std::int32_t index = -1);
    void Remove(Effect* effect);
    // Drops the animations of a shape that was deleted.
    void RemoveEffectsOf(const Shape* shape);
    // How AddEffect finds the slide's shape behind the dispatch pointer it is given.
    void SetShapeResolver(std::function<Shape*(IDispatch*)> resolver) { resolver_ = std::move(resolver); }

  private:
    static const ClassMembers& Members();

    std::vector<Ref<Effect>> items_;
    std::function<Shape*(IDispatch*)> resolver_;
};

class TimeLine final : public DispatchObject {
  public:
    TimeLine();
    Sequence& mainSequence() { return *mainSequence_; }

  private:
    static const ClassMembers& Members();

    Ref<Sequence> mainSequence_;
};

}  // namespace tavit::standins::powerpoint
