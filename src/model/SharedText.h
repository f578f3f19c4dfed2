// Text that many records share: a copy shares one immutable buffer (reference counted, safe to
// copy and drop on any thread), so the members of a duplicate group, or the files of one type,
// hold their icon name and type description once. Empty text holds no buffer at all. One
// pointer wide, against a string's 32 bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace clarimond {

class SharedText {
  public:
    SharedText() = default;
    SharedText(std::string_view text) : rep_(make(text)) {}  // NOLINT: converts like a string
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}       // NOLINT
    SharedText(const char* text) : SharedText(std::string_view(text ? text : "")) {}  // NOLINT
    SharedText(const SharedText& other) noexcept : rep_(other.rep_) {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    SharedText& operator=(const SharedText& other) noexcept {
        SharedText copy(other);
        std::swap(rep_, copy.rep_);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept {
        std::swap(rep_, other.rep_);
        return *this;
    }
    ~SharedText() { release(rep_); }

    std::string_view view() const {
        return rep_ ? std::string_view(rep_->text(), rep_->size) : std::string_view();
    }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT
    operator std::string() const { return str(); }        // NOLINT
    bool empty() const { return rep_ == nullptr; }
    size_t size() const { return rep_ ? rep_->size : 0; }
    const char* c_str() const { return rep_ ? rep_->text() : ""; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.rep_ == b.rep_ || a.view() == b.view();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) {
        return a.view() == std::string_view(b ? b : "");
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) {
        return out << t.view();
    }

  private:
    // The characters follow the header in one allocation, with a closing NUL.
    struct Rep {
        std::atomic<uint32_t> refs;
        uint32_t size;
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };
    static Rep* make(std::string_view text) {
        if (text.empty()) return nullptr;
        void* block = std::malloc(sizeof(Rep) + text.size() + 1);
        if (!block) throw std::bad_alloc();
        Rep* rep = new (block) Rep{{1}, static_cast<uint32_t>(text.size())};
        char* chars = reinterpret_cast<char*>(rep + 1);
        std::memcpy(chars, text.data(), text.size());
        chars[text.size()] = '\0';
        return rep;
    }
    static void release(Rep* rep) {
        if (rep && rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            rep->~Rep();
            std::free(rep);
        }
    }
    Rep* rep_ = nullptr;
};

}  // namespace clarimond
