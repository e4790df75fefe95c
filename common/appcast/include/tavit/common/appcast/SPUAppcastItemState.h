// What an appcast item means for this installation and this machine, judged once while the item is built.
#pragma once

namespace tavit::common::appcast {

// Carries seven yes-or-no verdicts, which the constructor stores as given and the accessors hand
// back unchanged; nothing is computed or checked here. With no setters, a verdict changes only
// when another whole state is assigned over the object.
class SPUAppcastItemState {
  public:
    // All seven parameters are bool, so two arguments given in the wrong order still compile; a
    // caller has to follow this order, which is also that of the fields.
    SPUAppcastItemState(bool majorUpgrade, bool criticalUpdate, bool informationalUpdate,
                        bool minimumUpdateVersionIsOK, bool minimumOperatingSystemVersionIsOK,
                        bool maximumOperatingSystemVersionIsOK, bool arm64HardwareRequirementIsOK)
        : majorUpgrade_(majorUpgrade),
          criticalUpdate_(criticalUpdate),
          informationalUpdate_(informationalUpdate),
          minimumUpdateVersionIsOK_(minimumUpdateVersionIsOK),
          minimumOperatingSystemVersionIsOK_(minimumOperatingSystemVersionIsOK),
          maximumOperatingSystemVersionIsOK_(maximumOperatingSystemVersionIsOK),
          arm64HardwareRequirementIsOK_(arm64HardwareRequirementIsOK) {}

    bool majorUpgrade() const { return majorUpgrade_; }
    bool criticalUpdate() const { return criticalUpdate_; }
    bool informationalUpdate() const { return informationalUpdate_; }
    bool minimumUpdateVersionIsOK() const { return minimumUpdateVersionIsOK_; }
    bool minimumOperatingSystemVersionIsOK() const { return minimumOperatingSystemVersionIsOK_; }
    bool maximumOperatingSystemVersionIsOK() const { return maximumOperatingSystemVersionIsOK_; }
    bool arm64HardwareRequirementIsOK() const { return arm64HardwareRequirementIsOK_; }

    // Compares field by field, so a field added below takes part without a change here, and !=
    // follows from it.
    bool operator==(const SPUAppcastItemState&) const = default;

  private:
    bool majorUpgrade_;
    bool criticalUpdate_;
    bool informationalUpdate_;
    bool minimumUpdateVersionIsOK_;
    bool minimumOperatingSystemVersionIsOK_;
    bool maximumOperatingSystemVersionIsOK_;
    bool arm64HardwareRequirementIsOK_;
};

}  // namespace tavit::common::appcast
