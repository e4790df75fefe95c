// Names and values of the tags the add-in stores in presentations, slides and shapes.
#pragma once

namespace tavit::native {

// Tags are stored in the document under these texts and found again by them. Changing a string
// therefore cuts the add-in off from tags that existing decks already carry.
struct CPlaceholderSlideTags {
    // Presentation tags.
    static constexpr const char* TAVIT_APP_VERSION = "TAVIT_APP_VERSION";
    // InitializeDeck writes this value into decks that have no version tag yet.
    static constexpr const char* TAVIT_APP_VERSION_VALUE = "1.5.0.0";
    static constexpr const char* TAVIT_PRESENTATION_ID = "TAVIT_PRESENTATION_ID";
    static constexpr const char* TAVIT_EVENT_UUID = "TAVIT_EVENT_UUID";
    static constexpr const char* TAVIT_EVENT_SECTION_UUID = "TAVIT_EVENT_SECTION_UUID";

    // Slide tags.
    static constexpr const char* TAVIT_TYPE = "TAVIT_TYPE";
    // A second name for TAVIT_TYPE: both reach the same tag, so writing one overwrites the other.
    static constexpr const char* TAVIT_SLIDE_TAG_TYPE = TAVIT_TYPE;
    // The stored name lacks the SLIDE_TAG part of the constant: it is TAVIT_POLL_UUID.
    static constexpr const char* TAVIT_SLIDE_TAG_POLL_UUID = "TAVIT_POLL_UUID";
    static constexpr const char* TAVIT_SLIDE_TAG_POLL_QUESTION_UUID = "TAVIT_POLL_QUESTION_UUID";
    static constexpr const char* TAVIT_SLIDE_TAG_KEEP_POLL_ACTIVE = "TAVIT_KEEP_POLL_ACTIVE";
    static constexpr const char* TAVIT_SLIDE_TAG_TIMELINE = "TAVIT_TIMELINE";
    static constexpr const char* TAVIT_METADATA = "TAVIT_METADATA";

    // Shape tags.
    static constexpr const char* TAVIT_ELEMENT_TAG_NAME = "TAVIT_ELEMENT";
    // From here to interaction_image the strings are values for the TAVIT_ELEMENT tag, not tag
    // names.
    static constexpr const char* TAVIT_ELEMENT_TAG_TITLE_VALUE = "title";
    static constexpr const char* TAVIT_ELEMENT_TAG_FOOTER_VALUE = "footer";
    static constexpr const char* TAVIT_ELEMENT_TAG_CORNER_VALUE = "corner";
    static constexpr const char* TAVIT_ELEMENT_TAG_LOGO_VALUE = "logo";
    static constexpr const char* TAVIT_ELEMENT_TAG_MIBBO_VALUE = "mibbo";
    static constexpr const char* TAVIT_ELEMENT_TAG_REMINDER_VALUE = "reminder";
    static constexpr const char* TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE = "interaction_image";
    static constexpr const char* INTERACTION_TYPE_TAG_NAME = "INTERACTION_TYPE";
};

}  // namespace tavit::native
