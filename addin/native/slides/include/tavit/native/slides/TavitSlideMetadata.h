// The slide tags of a placeholder slide as the main code hands them over. Texts are NUL-terminated UTF-8,
// borrowed for the call; a null pointer leaves that tag as it is.
#pragma once

extern "C" {

struct TavitSlideMetadata {
    const char* type;
    const char* pollUuid;
    const char* pollQuestionUuid;
    const char* keepPollActive;
    const char* timeline;
};

}  // extern "C"
