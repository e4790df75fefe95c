/*
 * Keeps an ordered list of name and value pairs and exposes it to automation both by name and by
 * position. Set, Get and Remove pass the name through Upper before comparing, so they ignore ASCII
 * case, and setting an existing name overwrites its value instead of adding a second pair.
 * Positions count from one in the order in which names were first added.
 */
#include "tavit/standins/powerpoint/Tags.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {
namespace {

// Changes only a to z, so "Key1" becomes "KEY1". The bytes of multi-byte UTF-8 characters lie
// above that range and pass through intact, which means accented letters still differ by case.
std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

using detail::Arguments;

Tags::Tags() : DispatchObject(Members()) {}

const ClassMembers& Tags::Members() {
    static const ClassMembers members("Tags", [](ClassMembers& table) {
        detail::ClassDeclarations<Tags> d(table);
        d.Long("Count", [](Tags& t) { return detail::CountOf(t.entries_); });
        // A tag that does not exist reads as the empty text, as in PowerPoint.
        d.Method("Item", [](Tags& t, const Invocation& c) {
            Arguments args(c, 1);
            const std::u16string name = args.String(0);
            if (!args.ok())
                return args.status();
            return c.ReturnString(t.Get(ToU8(name)).value_or(""));
        });
        d.Method("Add", [](Tags& t, const Invocation& c) {
            Arguments args(c, 2);
            const std::u16string name = args.String(0);
            const std::u16string value = args.String(1);
            if (!args.ok())
                return args.status();
            // Set does not check the name, so an empty one is refused here, before the list
            // changes.
            if (name.empty())
                return c.RaiseException(E_INVALIDARG, u"Tags.Add : Invalid request. The tag name is empty.");
            t.Set(ToU8(name), ToU8(value));
            return S_OK;
        });
        d.Method("Delete", [](Tags& t, const Invocation& c) {
            Arguments args(c, 1);
            const std::u16string name = args.String(0);
            if (!args.ok())
                return args.status();
            // Remove does nothing for an unknown name, so Delete succeeds whether or not the tag
            // existed.
            t.Remove(ToU8(name));
            return S_OK;
        });
        d.Method("Name", [](Tags& t, const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t index = args.Long(0);
            if (!args.ok())
                return args.status();
            // Valid positions run from 1 to Count. Without this check an index of 0 would become a
            // huge unsigned offset in the access below.
            if (index < 1 || index > detail::CountOf(t.entries_))
                return detail::OutOfRange(c, u"Tags.Name");
            return c.ReturnString(t.entries_[static_cast<std::size_t>(index - 1)].first);
        });
        d.Method("Value", [](Tags& t, const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t index = args.Long(0);
            if (!args.ok())
                return args.status();
            if (index < 1 || index > detail::CountOf(t.entries_))
                return detail::OutOfRange(c, u"Tags.Value");
            return c.ReturnString(t.entries_[static_cast<std::size_t>(index - 1)].second);
        });
    });
    return members;
}

void Tags::Set(const std::string& name, const std::string& value) {
    const std::string key = Upper(name);
    for (auto& e : entries_)
        if (e.first == key) {
            // Overwriting in place keeps the tag's position, so indexes a client already holds
            // stay right.
            e.second = value;
            return;
        }
    entries_.emplace_back(key, value);
}

std::optional<std::string> Tags::Get(const std::string& name) const {
    const std::string key = Upper(name);
    for (const auto& e : entries_)
        if (e.first == key)
            return e.second;
    return std::nullopt;
}

void Tags::Remove(const std::string& name) {
    const std::string key = Upper(name);
    // Later tags move up to close the gap: after the first of three is removed, positions 2 and 3
    // become 1 and 2.
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
}

}  // namespace tavit::standins::powerpoint
