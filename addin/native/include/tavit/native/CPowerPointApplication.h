#pragma once

#include <string>

#include "tavit/native/ComWrapper.h"

namespace tavit::native {

// PowerPoint's Application object.
class CPowerPointApplication : public ComWrapper {
public:
    using ComWrapper::ComWrapper;

    std::string Name() const { return GetString("Name"); }
    std::string Version() const { return GetString("Version"); }
    std::string Build() const { return GetString("Build"); }
};

// The ribbon's IRibbonUI object: only held, never called.
class CRibbonUI : public ComWrapper {
public:
    using ComWrapper::ComWrapper;
};

}  // namespace tavit::native
