// The most elements a list from a page may hold: tags (names, or names and values) one call reads, writes or
// deletes, slides it names or updates, slides it inserts, and the steps of one slide's timeline. A page's
// calls hold a few tags; a deck's slide lists are also bounded by the deck. The host API refuses a longer
// list while it reads the body, off the main loop, at its first element past the bound; the native bridge
// keeps the same bounds before any native call.
#pragma once

#include <cstddef>

namespace tavit::addin::models {

inline constexpr std::size_t kMaximumTagsPerCall = 256;
inline constexpr std::size_t kMaximumSlidesPerCall = 10'000;
inline constexpr std::size_t kMaximumInsertionsPerCall = 1'000;
// Each step of a timeline but the first is a click animation the natives add to the slide's title on
// PowerPoint's main thread. The sidebar's timelines run through the screens of one interaction, tens of
// steps at most: a thousand per timeline, and as many in all as a deck of the most slides a call may name
// takes with ten steps each (the largest updates a deck sends carry 40,000: 10,000 slides of four steps, or
// 4,000 of ten). What a call carries beyond that is no deck's, and every step is a record built, handed to
// the main loop and freed there.
inline constexpr std::size_t kMaximumTimelineSteps = 1'000;
inline constexpr std::size_t kMaximumTimelineStepsPerCall = kMaximumSlidesPerCall * 10;

}  // namespace tavit::addin::models
