/*
 * Builds appcast items from feed dictionaries and answers questions about them. The public
 * fromDictionary overloads lead to one builder, which fills a Fields object through a fixed
 * sequence of Reading steps and wraps it in an item, or returns the first failure that refuses the
 * feed item. Two inputs steer the steps: whether the caller gave a signing status at all, which
 * selects the URL rules, and whether that status is failed, which makes the item distrusted and
 * drops much of its content. The accessors prefer the resolved state and fall back to fixed
 * answers or to what the feed said. Deltas are items too, built by the same path from an altered
 * copy of the parent's dictionary.
 */
#include "tavit/common/appcast/SUAppcastItem.h"

#include <algorithm>

#include "TextRules.h"
#include "tavit/result/Result.h"

namespace tavit::common::appcast {

namespace {

using URL = SUAppcastItem::URL;
using Case = AppcastItemError::Case;

constexpr const char* kMissingVersion =
    "Appcast feed item lacks <version> element and version could not be deduced.";
// Counts accepted names only; empty or rejected pieces in the list do not use up the limit.
constexpr std::size_t kMaximumDeltaLocales = 15;

// A link that the updater may open or download: http or https in any case.
bool isWebURL(const std::optional<URL>& url) {
    return url && (url->has_scheme("http") || url->has_scheme("https"));
}

using TextMap = ItemDictionary::TextMap;

// Copies the viewed text, so the result does not depend on the dictionary's storage.
std::optional<std::string> owned(const std::optional<std::string_view>& value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> text(const ItemDictionary& dictionary, std::string_view key) {
    return owned(dictionary.text(key));
}

// A missing map reads like a missing key, which lets the steps query enclosure_ without first
// testing that there is one.
std::optional<std::string> text(const std::optional<TextMap>& map, std::string_view key) {
    return map ? owned(map->find(key)) : std::nullopt;
}

// The text under `key` in the enclosure's map when it lists one, else in the dictionary; nothing when
// neither does.
std::optional<std::string_view> textIn(const std::optional<TextMap>& enclosure,
                                       const ItemDictionary& dictionary, std::string_view key) {
    if (enclosure) {
        if (const auto value = enclosure->find(key)) {
            return value;
        }
    }
    return dictionary.text(key);
}

// Escapes spaces and nothing else: "My App.zip" becomes "My%20App.zip", and an existing "%20"
// stays as it is.
std::string replaceBlanks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

SUAppcastItem::Built SUAppcastItem::fromDictionary(
    const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
    const std::optional<SPUAppcastItemStateResolver>& stateResolver,
    const std::optional<SPUAppcastItemState>& resolvedState) {
    // The last argument records that no signing status was given. That is not the same as passing
    // skipped to the other overload: the status matches, but the link and download rules differ.
    // The dictionary is copied because the builder keeps its own.
    return fromDictionary(ItemDictionary(dictionary), relativeTo, stateResolver, resolvedState,
                          SPUAppcastSigningValidationStatus::skipped, false);
}

SUAppcastItem::Built SUAppcastItem::fromDictionary(
    const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
    const std::optional<SPUAppcastItemStateResolver>& stateResolver,
    const std::optional<SPUAppcastItemState>& resolvedState,
    SPUAppcastSigningValidationStatus signingValidationStatus) {
    return fromDictionary(ItemDictionary(dictionary), relativeTo, stateResolver, resolvedState,
                          signingValidationStatus, true);
}

// The steps that build an item's fields from its dictionary, in order; each returns the failure that
// refuses the feed item, if it can fail. A step reads what the steps before it found.
class SUAppcastItem::Reading {
  public:
    using Failure = platform::Result<void, AppcastItemError>;

    // Gives every step the same way to stop the build; the builder passes the error on to its
    // caller.
    static Failure refuse(Case kind, const std::string& message) {
        return platform::fail(AppcastItemError(kind, message));
    }

    // Everything but the status and the flag is held by reference. The dictionary lives inside the
    // fields, so it has to be filled before the first step runs.
    Reading(Fields& fields, const std::optional<URL>& relativeTo,
            SPUAppcastSigningValidationStatus signingValidationStatus, bool hasSigningValidationStatus)
        : f_(fields),
          dictionary_(fields.propertiesDictionary),
          relativeTo_(relativeTo),
          signingValidationStatus_(signingValidationStatus),
          hasSigningValidationStatus_(hasSigningValidationStatus) {}

    // 1 to 3.
    void readTitleAndEnclosure() {
        f_.signingValidationStatus = signingValidationStatus_;
        f_.title = text(dictionary_, "title");
        enclosure_ = dictionary_.map("enclosure");
        // The presence of the key is enough, whatever its value.
        f_.deltaEnclosure = enclosure_ && enclosure_->contains("sparkle:deltaFrom");
    }

    // 4. The version, deduced from the download's file name only when the feed was not checked at all.
    [[nodiscard]] Failure readVersion() {
        // The enclosure's own version wins over the one on the item.
        if (const auto found = textIn(enclosure_, dictionary_, "sparkle:version")) {
            rawVersion_ = *found;
            // The only place that sets distrusted_. A failed feed without a version is refused
            // further down, so every failed item that gets past this step is marked, and later
            // steps need to test only this flag.
            if (signingValidationStatus_ == SPUAppcastSigningValidationStatus::failed) {
                distrusted_ = true;
                f_.versionString = shortenDistrustedVersion(rawVersion_);
            } else {
                f_.versionString = rawVersion_;
            }
            return {};
        }
        if (signingValidationStatus_ != SPUAppcastSigningValidationStatus::skipped) {
            return refuse(Case::missingVersion, kMissingVersion);
        }
        // A missing URL and a URL without an underscore both end as npos, so one test covers both
        // and the dereference after it is valid. For ".../App_2.1.zip" the piece handed to
        // deletingPathExtension is "2.1.zip".
        const auto url = text(enclosure_, "url");
        const auto underscore = url ? url->rfind('_') : std::string::npos;
        if (underscore == std::string::npos) {
            return refuse(Case::missingVersion, kMissingVersion);
        }
        rawVersion_ = deletingPathExtension(std::string_view(*url).substr(underscore + 1));
        f_.versionString = rawVersion_;
        return {};
    }

    // 5, 6.
    void readDateAndDescription() {
        // The date text is kept even for a distrusted item; the description is not.
        f_.dateString = text(dictionary_, "pubDate");
        if (distrusted_) {
            return;
        }
        // A description map settles the matter: if it has no content, the plain text form is not
        // tried.
        if (const auto description = dictionary_.map("description")) {
            if (auto content = text(description, "content")) {
                f_.itemDescription = std::move(content);
                const auto format = text(description, "format");
                // Lowercased before the comparison, so "Markdown" is accepted as "markdown". A
                // missing or unknown format becomes "html".
                const std::string lowered = format ? lowercase(*format) : std::string();
                f_.itemDescriptionFormat =
                    lowered == "plain-text" || lowered == "markdown" || lowered == "html" ? lowered : "html";
            }
        } else if (auto description = text(dictionary_, "description")) {
            f_.itemDescription = std::move(description);
            f_.itemDescriptionFormat = "html";
        }
    }

    // 7. The info link.
    [[nodiscard]] Failure readInfoLink() {
        const auto link = text(dictionary_, "link");
        // No link is not yet a failure; readDownload refuses the item if there is no download
        // either.
        if (!link) {
            return {};
        }
        auto url = URL::resolve(*link, relativeTo_);
        // With a signing status an unusable link is dropped and the item lives on. Without one,
        // the same link refuses the whole item, and plain http is not accepted.
        if (hasSigningValidationStatus_) {
            if (isWebURL(url)) {
                infoLink_ = std::move(url);
            }
            return {};
        }
        if (!url) {
            return refuse(Case::invalidInfoLink, "Info link is not a valid URL value.");
        }
        if (url->scheme() != "https") {
            return refuse(Case::invalidInfoLink, "Info link is not using secure HTTPS scheme.");
        }
        infoLink_ = std::move(url);
        return {};
    }

    // 8.
    void readInformationalUpdateVersions() {
        // Runs after readInfoLink because a list of informational versions counts only when there
        // is a link to show.
        if (!infoLink_) {
            return;
        }
        if (!enclosure_) {
            // Link but no enclosure: the empty set marks the item as information only, which
            // isInformationOnlyUpdate relies on when there is no state. An unset field means the
            // opposite.
            f_.informationalUpdateVersions = StringSet{};
        } else if (const auto versions = dictionary_.set("sparkle:informationalUpdate")) {
            StringSet set;
            // The end hint only saves time when the versions arrive in ascending order; the
            // resulting set is the same in any order.
            for (std::size_t i = 0; i < versions->size(); ++i) {
                set.emplace_hint(set.end(), (*versions)[i]);
            }
            f_.informationalUpdateVersions = std::move(set);
        }
    }

    // 9, 10. The download.
    [[nodiscard]] Failure readDownload() {
        if (const auto url = enclosure_ ? enclosure_->find("url") : std::nullopt) {
            if (const auto length = enclosure_->find("length")) {
                // Read only when the enclosure has a URL; otherwise the length stays 0.
                declaredLength_ = lenientInt64(*length);
            }
            if (hasSigningValidationStatus_) {
                // Spaces are escaped before resolving. Unlike a bad info link, a bad download URL
                // refuses the item here, even if it also has a usable link.
                auto resolved = URL::resolve(replaceBlanks(*url), relativeTo_);
                if (!isWebURL(resolved)) {
                    return refuse(Case::invalidFileLink, "File URLs must have a http or https URL scheme.");
                }
                f_.fileURL = std::move(resolved);
            } else {
                // No scheme test on this path; a URL that does not resolve leaves fileURL unset,
                // and the item then needs an info link to survive.
                f_.fileURL = URL::resolve(*url, relativeTo_);
            }
        }
        // Tests infoLink_ and not infoURL, which is not filled until resolveState. A distrusted
        // item can therefore pass here on a link that it will not expose.
        if (!infoLink_ && !f_.fileURL) {
            return refuse(Case::missingEnclosureOrInfoLink,
                          "Appcast feed item must include either a <link> or an <enclosure url> element.");
        }
        return {};
    }

    // 11 to 16.
    void readRequirements() {
        // A missing length gives 0, and so does a negative one: -5 is stored as 0.
        f_.contentLength = std::max<std::int64_t>(declaredLength_, 0);
        if (enclosure_) {
            f_.osString = text(enclosure_, "sparkle:os");
            f_.signatures = SUSignatures(text(enclosure_, "sparkle:edSignature"),
                                         text(enclosure_, "sparkle:dsaSignature"));
        }
        f_.minimumSystemVersion = text(dictionary_, "sparkle:minimumSystemVersion");
        f_.minimumUpdateVersion = text(dictionary_, "sparkle:minimumUpdateVersion");
        f_.maximumSystemVersion = text(dictionary_, "sparkle:maximumSystemVersion");
        f_.minimumAutoupdateVersion = text(dictionary_, "sparkle:minimumAutoupdateVersion");
        if (const auto requirements = text(dictionary_, "sparkle:hardwareRequirements")) {
            f_.hardwareRequirements = splitHardwareRequirements(*requirements);
        }
        f_.ignoreSkippedUpgradesBelowVersion = text(dictionary_, "sparkle:ignoreSkippedUpgradesBelowVersion");
        // An empty or disallowed name leaves the channel unset, so the item then reads like one
        // that named no channel.
        if (auto channel = text(dictionary_, "sparkle:channel");
            channel && !channel->empty() && isAllowedChannelName(*channel)) {
            f_.channel = std::move(channel);
        }
    }

    // 17. A distrusted feed cannot force an update on anyone.
    void readCriticalUpdate() {
        if (distrusted_) {
            return;
        }
        // The map form carries details for the resolver. The tag form has none, so it passes an
        // empty map, which still differs from the unset value that means "not critical".
        if (const auto critical = dictionary_.map("sparkle:criticalUpdate")) {
            f_.hasCriticalInformation = true;
            criticalUpdate_ = critical->owned();
        } else if (const auto tags = dictionary_.list("sparkle:tags");
                   tags && tags->contains("sparkle:criticalUpdate")) {
            f_.hasCriticalInformation = true;
            criticalUpdate_ = StringMap{};
        }
    }

    // 18, 19.
    void resolveState(const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                      const std::optional<SPUAppcastItemState>& resolvedState) {
        // The resolver needs the informational versions, requirements and critical information, so
        // the steps that read them must come first. Without a resolver the caller's state is taken
        // over, as happens for deltas; with neither, the state stays unset and the accessors use
        // their defaults.
        if (stateResolver) {
            f_.state = stateResolver->resolveState(f_.informationalUpdateVersions.get(),
                                                   f_.minimumUpdateVersion, f_.minimumSystemVersion,
                                                   f_.maximumSystemVersion, f_.minimumAutoupdateVersion.get(),
                                                   criticalUpdate_, f_.hardwareRequirements);
        } else {
            f_.state = resolvedState;
        }
        // The link was held back until now. A distrusted item loses it here but keeps its
        // informationalUpdateVersions.
        if (!distrusted_) {
            f_.infoURL = infoLink_;
        }
    }

    // 20, 21.
    void readRolloutAndDisplayVersion() {
        if (const auto interval = text(dictionary_, "sparkle:phasedRolloutInterval")) {
            f_.phasedRolloutInterval = lenientInt64(*interval);
        }
        // Looks in the enclosure first, then in the item. The fallback needs no shortening of its
        // own, because readVersion has already shortened versionString for a distrusted item.
        if (const auto shortVersion = textIn(enclosure_, dictionary_, "sparkle:shortVersionString")) {
            f_.displayVersionString =
                distrusted_ ? shortenDistrustedVersion(*shortVersion) : std::string(*shortVersion);
        } else {
            f_.displayVersionString = f_.versionString;
        }
    }

    // 22, 23. Release notes, none of them from a distrusted feed.
    void readReleaseNotes() {
        if (distrusted_) {
            return;
        }
        const auto notesMap = dictionary_.map("sparkle:releaseNotesLink");
        // When a map is present only its content counts as the link; without content, the
        // description is tried next.
        const std::optional<std::string> notesLink =
            notesMap ? text(notesMap, "content") : text(dictionary_, "sparkle:releaseNotesLink");
        if (notesLink) {
            auto url = URL::resolve(*notesLink, relativeTo_);
            // A link that fails this test leaves the URL unset; the description is not used as a
            // replacement.
            if (!hasSigningValidationStatus_ || isWebURL(url)) {
                f_.releaseNotesURL = std::move(url);
            }
        } else if (f_.itemDescription) {
            // A description may itself be the address of the notes. One starting with https is
            // taken in any case, one starting with http only when a signing status was given or
            // the notes came as a map.
            const bool plainHttp = hasSigningValidationStatus_ || notesMap.has_value();
            if (f_.itemDescription->starts_with("https://") ||
                (plainHttp && f_.itemDescription->starts_with("http://"))) {
                f_.releaseNotesURL = URL::parse(*f_.itemDescription);
            }
        }
        // Stays 0 when the notes are plain text or name no length; a negative length is raised to
        // 0 below.
        std::int64_t notesLength = 0;
        if (notesMap) {
            f_.releaseNotesSignatures = SUSignatures(text(notesMap, "sparkle:edSignature"), std::nullopt);
            if (const auto length = text(notesMap, "length")) {
                notesLength = lenientInt64(*length);
            }
        }
        f_.releaseNotesContentLength = std::max<std::int64_t>(notesLength, 0);

        // Independent of the notes above: an item may have full notes without a release notes URL.
        if (const auto fullNotes = text(dictionary_, "sparkle:fullReleaseNotesLink")) {
            auto url = URL::resolve(*fullNotes, relativeTo_);
            if (!hasSigningValidationStatus_ || isWebURL(url)) {
                f_.fullReleaseNotesURL = std::move(url);
            }
        }
    }

    // 24.
    void parseDate() {
        // An item without a date is not held back by a phased rollout, since
        // itemIsReadyForPhasedRollout cannot count from it.
        if (f_.dateString) {
            f_.date = parseFeedDate(*f_.dateString);
        }
    }

    // 25.
    [[nodiscard]] Failure readInstallationType() {
        // An explicit type must be one of the two known values, or the item is refused. Without
        // one the download's extension decides: "pkg" and "mpkg" give "package", anything else,
        // including no download, gives "application".
        if (const auto installationType = text(enclosure_, "sparkle:installationType")) {
            if (*installationType != "application" && *installationType != "package") {
                return refuse(Case::invalidInstallationType,
                              "Feed item's enclosure has invalid sparkle:installationType value '" +
                                  *installationType + "'.");
            }
            f_.installationType = *installationType;
        } else {
            const std::string extension = f_.fileURL ? f_.fileURL->path_extension() : std::string();
            f_.installationType = extension == "pkg" || extension == "mpkg" ? "package" : "application";
        }
        return {};
    }

    // 26. Deltas: a broken one is left out, a later one for the same version replaces an earlier one.
    void readDeltas() {
        // Must run after readVersion and resolveState, because each delta takes over the raw
        // version and the state found there.
        const auto deltaMaps = dictionary_.maps("sparkle:deltas");
        if (!deltaMaps) {
            return;
        }
        // Filled apart from the fields and stored only if something was added, so an unset
        // deltaUpdates covers both "none listed" and "none usable".
        auto deltas = std::make_shared<std::map<std::string, SUAppcastItem>>();
        for (std::size_t i = 0; i < deltaMaps->size(); ++i) {
            const TextMap delta = (*deltaMaps)[i];
            const auto from = text(delta, "sparkle:deltaFrom");
            if (!from) {
                continue;
            }
            // The delta inherits all the parent's entries except its enclosure. Erasing the delta
            // list is what ends the recursion: without it, each delta would build the whole list
            // again.
            ItemDictionary deltaDictionary = dictionary_;
            deltaDictionary.erase("sparkle:deltas");
            // The unshortened version is passed on because the delta's own readVersion does any
            // shortening. A version inside the delta's map still wins, as the enclosure is asked
            // first.
            deltaDictionary.insert_or_assign("sparkle:version", rawVersion_);
            deltaDictionary.insert_or_assign("enclosure", delta.owned());
            // A delta that is no item is left out.
            if (Built item = fromDictionary(std::move(deltaDictionary), relativeTo_, std::nullopt, f_.state,
                                            signingValidationStatus_, hasSigningValidationStatus_)) {
                deltas->insert_or_assign(*from, *std::move(item));
            }
        }
        if (!deltas->empty()) {
            f_.deltaUpdates = std::move(deltas);
        }
    }

    // 27, 28.
    void readDeltaSources() {
        if (const auto size = text(enclosure_, "sparkle:deltaFromSparkleExecutableSize")) {
            // Zero and negative sizes are treated as not given.
            if (const std::int64_t value = lenientInt64(*size); value >= 1) {
                f_.deltaFromSparkleExecutableSize = value;
            }
        }
        if (const auto locales = text(enclosure_, "sparkle:deltaFromSparkleLocales")) {
            StringSet set;
            std::size_t counted = 0;
            std::string_view rest = *locales;
            // Takes names between commas, leaving out empty ones and those with a dot or slash:
            // "en,,fr.lproj,de" gives en and de. A repeated name counts toward the limit again
            // although the set holds it once. The loop ends at the limit or after the last piece.
            while (counted < kMaximumDeltaLocales) {
                const auto comma = rest.find(',');
                const std::string_view piece = rest.substr(0, comma);
                if (!piece.empty() && piece.find_first_of("./") == std::string_view::npos) {
                    set.emplace(piece);
                    ++counted;
                }
                if (comma == std::string_view::npos) {
                    break;
                }
                rest.remove_prefix(comma + 1);
            }
            // Stored even when no name was accepted, so an empty set tells a listed but unusable
            // value from a missing one.
            f_.deltaFromSparkleLocales = std::move(set);
        }
    }

    bool isDistrusted() const { return distrusted_; }

  private:
    Fields& f_;
    const ItemDictionary& dictionary_;
    const std::optional<URL>& relativeTo_;
    const SPUAppcastSigningValidationStatus signingValidationStatus_;
    const bool hasSigningValidationStatus_;

    // What the steps find for the steps after them.
    std::optional<TextMap> enclosure_;
    bool distrusted_ = false;
    // The version as the feed gave it, before any shortening; readDeltas passes it on.
    std::string rawVersion_;
    // The accepted link, kept apart from infoURL so that steps can rely on it even when a
    // distrusted item will not show it.
    std::optional<URL> infoLink_;
    std::int64_t declaredLength_ = 0;
    // Unset means not critical; an empty map means critical without details.
    std::optional<StringMap> criticalUpdate_;
};

SUAppcastItem::Built SUAppcastItem::fromDictionary(
    ItemDictionary properties, const std::optional<URL>& relativeTo,
    const std::optional<SPUAppcastItemStateResolver>& stateResolver,
    const std::optional<SPUAppcastItemState>& resolvedState,
    SPUAppcastSigningValidationStatus signingValidationStatus, bool hasSigningValidationStatus) {
    auto fields = std::make_shared<Fields>();
    // The properties are moved in before any step runs, since Reading reads them in place.
    fields->propertiesDictionary = std::move(properties);
    Reading reading(*fields, relativeTo, signingValidationStatus, hasSigningValidationStatus);
    // The order matters: the enclosure and the distrust mark are found first, the requirements
    // before the state, and the state before the deltas. A failure drops the half-filled fields,
    // so no incomplete item gets out.
    reading.readTitleAndEnclosure();
    if (Reading::Failure version = reading.readVersion(); !version)
        return platform::fail(std::move(version).error());
    reading.readDateAndDescription();
    if (Reading::Failure infoLink = reading.readInfoLink(); !infoLink)
        return platform::fail(std::move(infoLink).error());
    reading.readInformationalUpdateVersions();
    if (Reading::Failure download = reading.readDownload(); !download)
        return platform::fail(std::move(download).error());
    reading.readRequirements();
    reading.readCriticalUpdate();
    reading.resolveState(stateResolver, resolvedState);
    reading.readRolloutAndDisplayVersion();
    reading.readReleaseNotes();
    reading.parseDate();
    if (Reading::Failure installationType = reading.readInstallationType(); !installationType)
        return platform::fail(std::move(installationType).error());
    reading.readDeltas();
    reading.readDeltaSources();

    // Only the pointer moves; the Fields object stays where it is, and reading's references into
    // it remain valid.
    SUAppcastItem item(std::move(fields));
    // 29. Read from the built item.
    if (reading.isDistrusted() && item.isInformationOnlyUpdate()) {
        // Such an item would offer nothing but its info link, which resolveState has withheld. A
        // delta that ends here is simply left out by readDeltas.
        return platform::fail(
            AppcastItemError(Case::informationalUpdateRejected,
                             "Informational update is rejected because signing validation on feed failed."));
    }
    return item;
}

ItemDictionary::TextMap SUAppcastItem::rssEnclosure() const {
    // An item without an enclosure map gives an empty one, so callers need not test for it.
    return fields_->propertiesDictionary.map("enclosure").value_or(TextMap());
}

const std::map<std::string, SUAppcastItem>& SUAppcastItem::deltaUpdates() const {
    // Lives for the rest of the program, so returning a reference to it is valid when an item has
    // no deltas.
    static const std::map<std::string, SUAppcastItem> none;
    return fields_->deltaUpdates ? *fields_->deltaUpdates : none;
}

// The dictionary alone does not settle equality: the same entries read against another base URL,
// state or signing status give a different item. Those results are therefore compared too. Deltas
// are compared in turn with this operator, which ends because a delta is built without deltas of
// its own.
bool SUAppcastItem::operator==(const SUAppcastItem& other) const {
    return propertiesDictionary() == other.propertiesDictionary() &&
           fields_->fileURL.get() == other.fields_->fileURL.get() &&
           fields_->infoURL.get() == other.fields_->infoURL.get() &&
           fields_->releaseNotesURL.get() == other.fields_->releaseNotesURL.get() &&
           fields_->fullReleaseNotesURL.get() == other.fields_->fullReleaseNotesURL.get() &&
           fields_->state == other.fields_->state && deltaUpdates() == other.deltaUpdates() &&
           fields_->signatures.get() == other.fields_->signatures.get() &&
           fields_->releaseNotesSignatures.get() == other.fields_->releaseNotesSignatures.get() &&
           fields_->releaseNotesContentLength == other.fields_->releaseNotesContentLength &&
           fields_->signingValidationStatus == other.fields_->signingValidationStatus;
}

bool SUAppcastItem::isCriticalUpdate() const {
    // Once there is a state it decides alone, even if the feed carried critical information.
    return fields_->state ? fields_->state->criticalUpdate() : fields_->hasCriticalInformation;
}

bool SUAppcastItem::minimumOperatingSystemVersionIsOK() const {
    // Without a state no requirement has been judged, so the item counts as suitable; the other
    // requirement checks do the same.
    return fields_->state ? fields_->state->minimumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::maximumOperatingSystemVersionIsOK() const {
    return fields_->state ? fields_->state->maximumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::arm64HardwareRequirementIsOK() const {
    return fields_->state ? fields_->state->arm64HardwareRequirementIsOK() : true;
}

bool SUAppcastItem::isMajorUpgrade() const {
    // Unlike the requirement checks the default is false, so an item without a state is not
    // filtered out as a major upgrade.
    return fields_->state ? fields_->state->majorUpgrade() : false;
}

bool SUAppcastItem::isMacOsUpdate() const {
    // An item that names no system counts as a macOS one; otherwise the text must match exactly,
    // in lower case.
    return !fields_->osString || *fields_->osString == "macos";
}

bool SUAppcastItem::isDeltaUpdate() const {
    return fields_->deltaEnclosure;
}

bool SUAppcastItem::minimumUpdateVersionIsOK() const {
    return fields_->state ? fields_->state->minimumUpdateVersionIsOK() : true;
}

bool SUAppcastItem::isInformationOnlyUpdate() const {
    // Without a state only the empty set counts as information only. A set that lists versions
    // cannot be judged here and gives false.
    return fields_->state
               ? fields_->state->informationalUpdate()
               : fields_->informationalUpdateVersions && fields_->informationalUpdateVersions->empty();
}

SUAppcastItem SUAppcastItem::empty() {
    static const SUAppcastItem instance = [] {
        auto fields = std::make_shared<Fields>();
        // The empty set makes this item answer true to isInformationOnlyUpdate, as it has neither
        // a state nor a download.
        fields->informationalUpdateVersions = StringSet{};
        return SUAppcastItem(std::move(fields));
    }();
    return instance;
}

bool SUAppcastItem::isAllowedChannelCharacter(char32_t scalar) {
    // The namespace qualifier is needed: the bare name would find this member and call itself
    // without end.
    return appcast::isAllowedChannelCharacter(scalar);
}

std::string SUAppcastItem::sanitizeChannelName(std::string_view name) {
    return sanitizeChannel(name);
}

}  // namespace tavit::common::appcast
