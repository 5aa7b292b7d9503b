#include "checks/settings/record_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/settings/json_reader.h"
#include "checks/settings/string_filter.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

using Json = nlohmann::json;

/// Builds the record set from the parser's events. Each distinct record is
/// held once, with the number of members that gave it; a log lists, in the
/// order met, the record each member gave, so a member's records (its own
/// and those beneath it) are one stretch of the log. An object remembers
/// that stretch only for its members that gave records, so that a
/// repeated key can take back what its earlier value gave.
class RecordCollector : public nlohmann::json_sax<Json> {
public:
    explicit RecordCollector(const std::set<std::string>* names) : names_(names) {}

    /// The records of the whole text, once the parse has succeeded.
    RecordSet take() {
        RecordSet records;
        // One node at a time, so the records are never held twice; both
        // are in the same order, so each goes in at the end.
        while (!counts_.empty()) records.insert(records.end(), std::move(counts_.extract(counts_.begin()).key()));
        return records;
    }

    bool null() override { return value(JsonKind::Null); }
    bool boolean(bool) override { return value(JsonKind::Boolean); }
    bool number_integer(number_integer_t) override { return value(JsonKind::Number); }
    bool number_unsigned(number_unsigned_t) override { return value(JsonKind::Number); }
    bool number_float(number_float_t, const string_t&) override { return value(JsonKind::Number); }
    bool string(string_t&) override { return value(JsonKind::String); }
    bool binary(binary_t&) override { return value(JsonKind::Null); }  // never from JSON text

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override {
        Frame& frame = frames_.back();
        frame.key = key;
        frame.member_start = log_.size();
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return value(JsonKind::Object);
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        frames_.pop_back();
        return value(JsonKind::Array);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." without its tag.
        std::string text = e.what();
        constexpr std::string_view kTag = "parse error ";
        if (const auto at = text.find(kTag); at != std::string::npos) text.erase(0, at + kTag.size());
        why_ = std::move(text);
        return false;
    }
    /// Why the reader refused the text.
    const std::string& why() const { return why_; }

private:
    using Counts = std::map<SchemaRecord, std::size_t>;  // a count costs no more than a set's node
    /// Where in the log a member's records are.
    struct Stretch {
        std::size_t begin = 0, end = 0;
    };
    /// A member's key as two 64-bit FNV-1a digests with different starting
    /// points: a repeated key is found without holding every key.
    struct KeyDigest {
        std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
        KeyDigest() = default;
        explicit KeyDigest(const std::string& key) {
            for (const char c : key) {
                a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
                b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
            }
        }
        bool operator==(const KeyDigest& other) const { return a == other.a && b == other.b; }
    };
    /// The members of one object that gave records, by their key's digest,
    /// in one array (open addressing): a member costs a slot of 32 bytes and
    /// a look-up touches one place or few, however large the object.
    class MemberTable {
    public:
        /// The stretch of the member of this key, or null.
        Stretch* find(const KeyDigest& key) {
            if (slots_.empty()) return nullptr;
            for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
                Slot& slot = slots_[i];
                if (slot.stretch.begin == kFree) return nullptr;
                if (slot.key == key) return &slot.stretch;
            }
        }
        /// Adds a member whose key is not in the table.
        void add(const KeyDigest& key, const Stretch& stretch) {
            if ((used_ + 1) * 5 > slots_.size() * 4) grow();
            put(key, stretch);
            ++used_;
        }

    private:
        static constexpr std::size_t kFree = SIZE_MAX;
        struct Slot {
            KeyDigest key;
            Stretch stretch{kFree, kFree};
        };
        std::size_t home(const KeyDigest& key) const {
            return static_cast<std::size_t>(((key.a ^ (key.b >> 29)) * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
        }
        void put(const KeyDigest& key, const Stretch& stretch) {
            std::size_t i = home(key);
            while (slots_[i].stretch.begin != kFree) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = Slot{key, stretch};
        }
        void grow() {
            std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
            old.swap(slots_);
            for (const Slot& slot : old)
                if (slot.stretch.begin != kFree) put(slot.key, slot.stretch);
        }
        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };
    struct Frame {
        bool object = false;
        bool inside_array = false;         // nothing in an array yields records, however deep
        std::optional<std::string> name;   // the key that holds this object; none at the root
        std::string key;                   // the member being read
        std::size_t member_start = 0;      // the log's size when that member began
        MemberTable gave;  // only members that gave records
    };

    bool open(bool object) {
        // The outermost container is level 1; level MAX_JSON_DEPTH is refused.
        if (frames_.size() + 1 >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            why_ = "arrays and objects nest " + std::to_string(MAX_JSON_DEPTH) + " levels deep";
            return false;
        }
        Frame frame;
        frame.object = object;
        if (!frames_.empty()) {
            const Frame& parent = frames_.back();
            frame.inside_array = parent.inside_array || !parent.object;
            if (parent.object) frame.name = parent.key;
        }
        frames_.push_back(std::move(frame));
        return true;
    }

    /// A value has ended; the records beneath it, if any, are at the end of the log.
    bool value(JsonKind kind) {
        if (frames_.empty()) return true;  // the root: its members gave all there is
        Frame& parent = frames_.back();
        if (!parent.object || parent.inside_array) return true;
        if (names_ == nullptr || names_->count(parent.key) != 0) {
            const auto [at, added] = counts_.try_emplace(SchemaRecord{parent.key, kind, parent.name}, 0);
            ++at->second;
            log_.push_back(at);
        }
        // The last occurrence of a key counts, with all it holds.
        const Stretch now{parent.member_start, log_.size()};
        const KeyDigest key(parent.key);
        if (Stretch* earlier = parent.gave.find(key)) {
            take_back(*earlier);
            *earlier = now;  // perhaps empty: it then takes back nothing
        } else if (now.begin != now.end) {
            parent.gave.add(key, now);
        }
        return true;
    }

    /// Takes back the records of a member that a later one of its key replaces.
    void take_back(const Stretch& stretch) {
        for (std::size_t i = stretch.begin; i < stretch.end; ++i) {
            auto& entry = log_[i];
            if (entry == counts_.end()) continue;  // taken back already, with a member beneath
            if (--entry->second == 0) counts_.erase(entry);
            entry = counts_.end();
        }
    }

    const std::set<std::string>* names_;
    std::string why_;
    std::vector<Frame> frames_;
    Counts counts_;
    std::vector<Counts::iterator> log_;
};

/// The text of a file for the parser, read in blocks up to the size the
/// file had when opened and passed through the string filter, so that the
/// parser holds no long string. It notes a NUL byte (which the parser would
/// take for the end of the text) and a read error.
class FileBytes {
public:
    FileBytes(sys::RegularFile& file, std::size_t string_limit)
        : file_(file), left_(static_cast<std::uint64_t>(std::max<off_t>(file.info().st_size, 0))), filter_(string_limit) {
        fill();
    }
    bool at_end() const { return at_ == text_.size(); }
    char current() const { return text_[at_]; }
    void advance() {
        if (++at_ == text_.size()) fill();
    }
    bool saw_nul() const { return saw_nul_; }
    bool failed() const { return failed_; }
    bool starts_with_bom() const { return starts_with_bom_; }

private:
    void fill() {
        at_ = 0;
        text_.clear();
        // A block may be all inside a long string: read on until the filter gives something.
        while (text_.empty() && !ended_) {
            if (left_ == 0) {
                filter_.finish(text_);
                ended_ = true;
                return;
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer_, left_));
            const auto n = file_.read(buffer_, want);
            if (!n || *n == 0) {
                failed_ = !n;
                left_ = 0;
                continue;
            }
            const std::string_view raw(buffer_, *n);
            if (first_) starts_with_bom_ = raw.substr(0, 3) == "\xEF\xBB\xBF";
            first_ = false;
            left_ -= *n;
            sys::note_progress();  // a settings file of gigabytes takes its time, and moves
            saw_nul_ = saw_nul_ || raw.find('\0') != std::string_view::npos;
            filter_.feed(raw, text_);
        }
    }

    sys::RegularFile& file_;
    std::uint64_t left_;
    StringFilter filter_;
    char buffer_[64 * 1024];
    std::string text_;  // what the filter gave of the last block
    std::size_t at_ = 0;
    bool first_ = true, ended_ = false, saw_nul_ = false, failed_ = false, starts_with_bom_ = false;
};

/// An input iterator over FileBytes; the default one is the end.
class FileIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    FileIterator() = default;
    explicit FileIterator(FileBytes* bytes) : bytes_(bytes) {}
    char operator*() const { return bytes_->current(); }
    FileIterator& operator++() {
        bytes_->advance();
        return *this;
    }
    bool operator==(const FileIterator& other) const { return done() == other.done(); }
    bool operator!=(const FileIterator& other) const { return !(*this == other); }

private:
    bool done() const { return bytes_ == nullptr || bytes_->at_end(); }
    FileBytes* bytes_ = nullptr;
};

template <typename Iterator>
std::optional<RecordSet> collect(Iterator first, Iterator last, const std::set<std::string>* names, std::string& why) {
    RecordCollector collector(names);
    if (!Json::sax_parse(first, last, &collector, nlohmann::json::input_format_t::json, /*strict=*/true)) {
        why = collector.why();
        return std::nullopt;
    }
    return collector.take();
}

}  // namespace

std::optional<RecordSet> stream_records(sys::RegularFile& file, const std::set<std::string>* names,
                                        std::size_t string_limit, std::string* why) {
    std::string reason;
    const auto refused = [&](std::string text) -> std::optional<RecordSet> {
        if (why != nullptr) *why = std::move(text);
        return std::nullopt;
    };
    FileBytes bytes(file, string_limit);
    if (bytes.starts_with_bom()) return refused("it starts with a byte-order mark");
    auto records = collect(FileIterator(&bytes), FileIterator(), names, reason);
    if (bytes.failed()) return refused("it could not be read to its end");
    if (bytes.saw_nul()) return refused("it holds a NUL byte");
    if (!records) return refused(reason);
    return records;
}

}  // namespace diagnostic
