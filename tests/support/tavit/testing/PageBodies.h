// Bodies a page posts to the host API, as tests and benchmarks build them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tavit::testing {

// A JSON array of `count` elements, each the text `element(i)` makes.
inline std::string jsonArray(std::size_t count, const std::function<std::string(std::size_t)>& element) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += element(i);
    }
    return text + "]";
}

// A slide update as the sidebar sends one: every field, and `steps` timeline steps of every field.
inline std::string slideUpdate(long long slideId, std::size_t steps) {
    const std::string uuid = R"("0f6c4d2e-1a2b-4c3d-8e9f-0123456789ab")";
    std::string text = R"({"id":")" + std::to_string(slideId) +
                       R"(@1700000000","type":"TavitPoll","title":"Which option wins?","pollUuid":)" + uuid +
                       R"(,"pollQuestionUuid":)" + uuid + R"(,"keepPollActive":true,"timeline":[)";
    for (std::size_t step = 0; step < steps; ++step) {
        text += (step == 0 ? R"({"screen":"results","pollQuestionUuid":)"
                           : R"(,{"screen":"results","pollQuestionUuid":)") +
                uuid + R"(,"showResults":true,"showCorrectAnswers":false,"votingLocked":true})";
    }
    return text + "]}";
}

}  // namespace tavit::testing
