// A bundle with a German string table, loaded for a German user as the app loads its table at its start:
// flows made with these texts show the German ones.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tavit/app/ui/BundleStringTable.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/system/PreferredLanguages.h"

namespace tavit::app::testing {

inline const std::map<std::string, std::string>& germanTexts() {
    static const std::map<std::string, std::string> texts{
        {"Installing Tavit", "Tavit wird installiert"},
        {"Please wait...", "Bitte warten …"},
        {"PowerPoint not installed", "PowerPoint ist nicht installiert"},
        {"We can’t find PowerPoint on your Mac. Please install it and then try to install Tavit again.",
         "PowerPoint wurde nicht gefunden. Bitte installieren Sie es und installieren Sie Tavit dann "
         "erneut."},
        {"Close", "Schließen"},
        {"Continue", "Fortfahren"},
        {"Admin permission required", "Administratorrechte erforderlich"},
        {"Allow Full Disk Access", "Vollzugriff erlauben"},
        {"Open System Settings", "Systemeinstellungen öffnen"},
        {"Cancel installation", "Installation abbrechen"},
        {"Full Disk Access cannot be checked", "Der Vollzugriff kann nicht geprüft werden"},
        {"Try again", "Erneut versuchen"},
    };
    return texts;
}

// Writes "<folder>/Tavit.app/Contents/Resources/de.lproj/Localizable.strings" and the texts of the table
// loaded from it for a German user.
inline ui::Texts loadGermanTable(const std::filesystem::path& folder) {
    const std::filesystem::path bundle = folder / "Tavit.app";
    const std::filesystem::path table = bundle / "Contents" / "Resources" / "de.lproj";
    std::filesystem::create_directories(table);
    std::ofstream out(table / "Localizable.strings");
    out << "/* German */\n";
    for (const auto& [key, value] : germanTexts())
        out << "\"" << key << "\" = \"" << value << "\";\n";
    out.close();
    return ui::Texts(
        ui::BundleStringTable::load(bundle, platform::system::LanguagePreferenceList({"de_DE.UTF-8"})));
}

}  // namespace tavit::app::testing
