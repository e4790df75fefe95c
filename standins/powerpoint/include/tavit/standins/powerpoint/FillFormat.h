// ColorFormat, FillFormat and LineFormat. Their state lives in small shared records, so that a format
// object a caller still holds stays valid after its shape is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tavit/standins/powerpoint/Constants.h"
#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

// An OLE colour 0x00BBGGRR read and written through its owner's state.
class ColorFormat final : public DispatchObject {
  public:
    ColorFormat(std::function<std::int32_t()> get, std::function<void(std::int32_t)> set);
    std::int32_t rgb() const { return get_(); }
    void SetRgb(std::int32_t value) { set_(value); }

  private:
    static const ClassMembers& Members();

    std::function<std::int32_t()> get_;
    std::function<void(std::int32_t)> set_;
};

struct FillState {
    bool visible = true;
    std::int32_t type = msoFillSolid;
    std::int32_t foreColor = 0x00C47244;  // the default theme's first accent colour
    std::string pictureFile;              // for msoFillPicture
};

class FillFormat final : public DispatchObject {
  public:
    explicit FillFormat(FillState initial = {});
    const FillState& state() const { return *state_; }
    FillState& state() { return *state_; }
    ColorFormat& foreColor() { return *foreColor_; }

  private:
    static const ClassMembers& Members();

    std::shared_ptr<FillState> state_;
    Ref<ColorFormat> foreColor_;
};

struct LineState {
    bool visible = true;
    std::int32_t foreColor = 0x00C47244;
    float weight = 1.0f;
};

class LineFormat final : public DispatchObject {
  public:
    explicit LineFormat(LineState initial = {});
    const LineState& state() const { return *state_; }
    LineState& state() { return *state_; }
    ColorFormat& foreColor() { return *foreColor_; }

  private:
    static const ClassMembers& Members();

    std::shared_ptr<LineState> state_;
    Ref<ColorFormat> foreColor_;
};

}  // namespace tavit::standins::powerpoint
