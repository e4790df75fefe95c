// The user's language preferences, as the feed reader uses them (the platform's own).
#pragma once

#include "tavit/system/PreferredLanguages.h"

namespace tavit::common::appcast {

using platform::system::LanguagePreferenceList;
using platform::system::PreferredLanguages;

}  // namespace tavit::common::appcast
