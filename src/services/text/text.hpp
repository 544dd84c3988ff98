#pragma once
// Texts and the string pool. Every text a variable or an intermediate result holds
// takes room in one pool of fixed size; the room is counted with the costs of the
// runtime's layout (length rounded up to even, plus a 2-byte owner word), so a text
// that would not fit there fails here at exactly the same point, with error 14.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "services/run/raise.hpp"
#include "platform/dos/literal.hpp"

namespace tw {

inline constexpr std::uint16_t max_text_length = 32767;

class StringPool {
public:
    // The room left for texts when DOS gives the program its whole 64 KB data segment.
    static constexpr std::uint32_t full_capacity = 60362;
    static constexpr int max_pending = 20;

    static constexpr std::uint32_t cost(std::uint32_t length) {
        return length == 0 ? 0 : ((length + 1) & ~1u) + 2;
    }

    // A fresh pool: no text held, nothing pending, no channel room taken.
    void reset(std::uint32_t capacity);

    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t held() const { return held_; }
    std::uint32_t channel_room() const { return channel_room_; }
    int pending() const { return pending_; }
    // Room that a new text may still take: the capacity less texts and channels.
    std::uint32_t free_room() const { return limit_ - held_; }

    // Room for a new text of `length` bytes, or error 14.
    void take(std::uint32_t length) {
        std::uint32_t needed = cost(length);
        if (needed > limit_ - held_) [[unlikely]]
            out_of_room();
        held_ += needed;
    }
    void give_back(std::uint32_t length) noexcept { held_ -= cost(length); }

    // Room for a new intermediate text of `length` bytes: error 16, then error 14.
    void take_intermediate(std::uint32_t length) {
        if (pending_ == max_pending) [[unlikely]]
            too_many_pending();
        take(length);
        ++pending_;
    }
    void drop_pending() noexcept { --pending_; }

    // A file channel's record and buffer share the room with texts: error 7 when
    // the texts held leave too little of it.
    void take_channel_room(std::uint32_t bytes);
    void give_back_channel_room(std::uint32_t bytes) noexcept;

private:
    [[noreturn]] void out_of_room() const;
    [[noreturn]] static void too_many_pending();

    std::uint32_t capacity_ = full_capacity;
    std::uint32_t channel_room_ = 0;
    std::uint32_t limit_ = full_capacity;  // capacity_ - channel_room_
    std::uint32_t held_ = 0;
    int pending_ = 0;
};

// The program's one pool.
inline StringPool string_pool;

// Heap blocks for texts longer than the inline room, in power-of-two sizes, so that
// a line gathered in doubling blocks can hand its last one over whole.
class TextBlocks {
public:
    // The size class of a text's block: the block holds 2 to that power bytes.
    static int class_of(std::uint16_t length) { return std::bit_width(static_cast<unsigned>(length) - 1); }
    static std::uint8_t* take_class(int size_class) { return new std::uint8_t[std::size_t{1} << size_class]; }
    static void give_back(std::uint8_t* block) noexcept { delete[] block; }
};

// The bytes of one text in the pool. Short texts are kept inline, so the one-byte
// texts the survey creates for every byte of a table cost no allocation.
class TextBytes {
public:
    std::uint16_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    const std::uint8_t* data() const { return block_class_ ? block_ : small_; }
    std::span<const std::uint8_t> bytes() const { return {data(), length_}; }

    static constexpr std::uint16_t inline_capacity = 22;

protected:
    TextBytes() {}
    ~TextBytes() { free_bytes(); }
    TextBytes(TextBytes&& other) noexcept { steal(other); }
    TextBytes& operator=(TextBytes&& other) noexcept {
        if (this != &other) {
            free_bytes();
            steal(other);
        }
        return *this;
    }

    // Storage for `length` bytes, with no block held; the room must have been taken.
    std::uint8_t* allocate(std::uint16_t length) {
        length_ = length;
        if (length <= inline_capacity) return small_;
        block_class_ = static_cast<std::uint8_t>(TextBlocks::class_of(length));
        block_ = TextBlocks::take_class(block_class_);
        return block_;
    }
    // Takes over a block that TextBlocks gave for `length`, its bytes in place.
    void adopt(std::uint8_t* block, std::uint16_t length) {
        length_ = length;
        block_class_ = static_cast<std::uint8_t>(TextBlocks::class_of(length));
        block_ = block;
    }
    void free_bytes() noexcept {
        if (block_class_) TextBlocks::give_back(block_);
        block_class_ = 0;
        length_ = 0;
    }

private:
    void steal(TextBytes& other) noexcept {
        length_ = other.length_;
        block_class_ = other.block_class_;
        if (block_class_)
            block_ = other.block_;
        else
            std::memcpy(small_, other.small_, length_);
        other.length_ = 0;
        other.block_class_ = 0;
    }

    std::uint16_t length_ = 0;
    std::uint8_t block_class_ = 0;  // 0: inline
    union {
        std::uint8_t* block_ = nullptr;
        std::uint8_t small_[inline_capacity];
    };
};

class Text;

// An intermediate text: the result of an operation that no variable owns yet. The
// operation that consumes it releases it; a variable assigned from it takes it over.
class Temp : public TextBytes {
public:
    Temp() = default;
    Temp(Temp&& other) noexcept = default;
    Temp& operator=(Temp&& other) noexcept {
        release();
        TextBytes::operator=(std::move(other));
        return *this;
    }
    ~Temp() { release(); }

    // A new intermediate text of `length` bytes, to be filled through the pointer.
    // Raises error 14 or 16; the empty text takes no room and is never pending.
    static Temp create(std::uint16_t length, std::uint8_t** bytes);
    static Temp copy_of(std::span<const std::uint8_t> bytes);
    // The same for bytes already in a block of TextBlocks' class for `length`,
    // which must exceed the inline room; the text owns the block once made.
    static Temp adopt_block(std::uint8_t* block, std::uint16_t length);

    void release() noexcept {
        if (!empty()) {
            string_pool.give_back(length());
            string_pool.drop_pending();
            free_bytes();
        }
    }

private:
    friend class Text;
};

// A variable's text. It owns one text at a time, the empty text until assigned.
class Text : public TextBytes {
public:
    Text() = default;
    Text(Temp&& result) { take_over(result); }
    Text(Text&& other) noexcept = default;
    Text& operator=(Text&& other) noexcept {
        release();
        TextBytes::operator=(std::move(other));
        return *this;
    }
    // Copies go through assign(), which can fail and names its call site.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { release(); }

private:
    friend void assign(Text& variable, class TextArg value, const Site& site);
    void release() noexcept {
        if (!empty()) {
            string_pool.give_back(length());
            free_bytes();
        }
    }
    // The variable holds no text; the room, the intermediate text's already, goes
    // with it.
    void take_over(Temp& result) {
        TextBytes::operator=(std::move(static_cast<TextBytes&>(result)));
        if (!empty()) string_pool.drop_pending();
    }
};

// A text argument: a variable's text or a literal, which the operation only reads,
// or an intermediate text, which the operation releases once it is done with it.
// Sixteen bytes, so that it travels in two registers.
class TextArg {
public:
    TextArg(const Text& text) : data_(text.data()), length_(text.length()) {}
    TextArg(Temp&& text) : temp_(&text), length_(text.length()), intermediate_(true) {}
    TextArg(Literal literal) : data_(literal.data()), length_(literal.length()) {}
    template <std::size_t Capacity>
    TextArg(const Cp437String<Capacity>& literal) : TextArg(Literal(literal)) {}

    std::uint16_t length() const { return length_; }
    const std::uint8_t* data() const { return intermediate_ ? temp_->data() : data_; }
    std::span<const std::uint8_t> bytes() const { return {data(), length_}; }
    Temp* intermediate() const { return intermediate_ ? temp_ : nullptr; }

    void release() noexcept {
        if (intermediate_) temp_->release();
    }

private:
    union {
        const std::uint8_t* data_;
        Temp* temp_;
    };
    std::uint16_t length_;
    bool intermediate_ = false;
};
static_assert(sizeof(TextArg) == 16 && std::is_trivially_copyable_v<TextArg>);

// The operations of the main routine on texts.

// The command tail: leading blanks skipped, up to the first CR or NUL, a-z raised.
Temp command_tail(const Site& site = Site::current());
// A copy with A-Z lowered; no other byte changes.
Temp to_lower(TextArg s, const Site& site = Site::current());
void assign(Text& variable, TextArg value, const Site& site = Site::current());
Temp join(TextArg a, TextArg b, const Site& site = Site::current());
// Negative, zero or positive as a sorts before, equal to or after b.
int compare(TextArg a, TextArg b);
std::int16_t length(TextArg s);
// The 1-based position of the first occurrence of pattern in s, 0 when none.
std::int16_t find(TextArg s, TextArg pattern);
Temp left(TextArg s, std::int16_t count, const Site& site = Site::current());
Temp mid(TextArg s, std::int16_t start, std::int16_t count, const Site& site = Site::current());
// How many of the one-byte texts of s, position by position, equal pattern. It
// counts what a walk over s with mid(s, i, 1) and compare counts, and fails as that
// walk fails: with error 14 when the pool has no room left for a one-byte text.
std::int16_t count_matching_bytes(TextArg s, TextArg pattern, const Site& site = Site::current());
// Rounds half to even; error 6 outside -32768 to 32767.
std::int16_t to_int16(float value, const Site& site = Site::current());
constexpr float to_real(std::int16_t value) { return static_cast<float>(value); }

// A one-byte text made with mid, compared and released, for every byte of a table:
// defined here so that the step compiles into its caller with no call and no library
// copy, only the pool's counts.

inline Temp Temp::create(std::uint16_t length, std::uint8_t** bytes) {
    Temp result;
    if (length == 0) {
        *bytes = nullptr;
        return result;
    }
    string_pool.take_intermediate(length);
    *bytes = result.allocate(length);
    return result;
}

inline Temp Temp::copy_of(std::span<const std::uint8_t> bytes) {
    std::uint8_t* out;
    Temp result = create(static_cast<std::uint16_t>(bytes.size()), &out);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return result;
}

inline Temp Temp::adopt_block(std::uint8_t* block, std::uint16_t length) {
    Temp result;
    string_pool.take_intermediate(length);
    result.adopt(block, length);
    return result;
}

inline Temp mid(TextArg s, std::int16_t start, std::int16_t count, const Site& site) {
    run::ServiceCall call(site);
    if (count < 0 || start < 1) [[unlikely]]
        run::raise_error(error::illegal_function_call);
    int available = start > s.length() ? 0 : s.length() - start + 1;
    int taken = count < available ? count : available;
    std::span<const std::uint8_t> part{s.data() + (taken ? start - 1 : 0), static_cast<std::size_t>(taken)};
    Temp result = Temp::copy_of(part);
    s.release();
    return result;
}

inline int compare(TextArg a, TextArg b) {
    std::size_t common = a.length() < b.length() ? a.length() : b.length();
    std::size_t i = 0;
    while (i < common && a.data()[i] == b.data()[i]) ++i;
    int order = i < common ? int{a.data()[i]} - int{b.data()[i]} : int{a.length()} - int{b.length()};
    a.release();
    b.release();
    return order;
}

}  // namespace tw
