// The object name a ComWrapper carries for its log lines and exception texts: a member or class name,
// followed by one "_clone" per copy. Such names are short, so they are kept inside the wrapper and making
// a wrapper allocates nothing; a longer name is kept on the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavit::native {

class WrapperName {
  public:
    static constexpr std::string_view kCloneSuffix = "_clone";

    // `name` followed by `clones` times "_clone".
    explicit WrapperName(std::string_view name, std::size_t clones = 0) {
        const std::size_t size = name.size() + clones * kCloneSuffix.size();
        char* out = Reserve(size);
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        for (std::size_t i = 0; i < clones; ++i, out += kCloneSuffix.size())
            std::memcpy(out, kCloneSuffix.data(), kCloneSuffix.size());
        *out = '\0';
    }
    WrapperName(const WrapperName& other) : WrapperName(other.view()) {}
    // Leaves `other` empty.
    WrapperName(WrapperName&& other) noexcept : heap_(std::move(other.heap_)), size_(other.size_) {
        if (!heap_)
            std::memcpy(inline_, other.inline_, size_ + 1);
        other.size_ = 0;
        other.inline_[0] = '\0';
    }
    WrapperName& operator=(const WrapperName& other) {
        if (this != &other) {
            const std::string_view text = other.view();
            heap_.reset();
            char* out = Reserve(text.size());
            std::memcpy(out, text.data(), text.size());
            out[text.size()] = '\0';
        }
        return *this;
    }
    ~WrapperName() = default;

    const char* c_str() const { return heap_ ? heap_.get() : inline_; }
    std::string_view view() const { return {c_str(), size_}; }
    operator std::string_view() const { return view(); }

  private:
    // Room for `size` characters and a NUL; heap_ is empty.
    char* Reserve(std::size_t size) {
        size_ = size;
        if (size < sizeof inline_)
            return inline_;
        heap_ = std::make_unique<char[]>(size + 1);
        return heap_.get();
    }

    std::unique_ptr<char[]> heap_;
    std::size_t size_ = 0;
    char inline_[40];  // with the wrapper's pointer, a wrapper fills one 64-byte cache line
};

}  // namespace tavit::native
