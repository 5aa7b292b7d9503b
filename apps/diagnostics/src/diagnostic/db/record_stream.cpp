#include "diagnostic/db/record_stream.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/string_filter.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

using Json = nlohmann::json;

/// Builds the record set from the parser's events. Each object being read
/// keeps, per member key, the records that member gave (its own and those
/// beneath it), so a repeated key can take back what its earlier value gave.
class RecordCollector : public nlohmann::json_sax<Json> {
public:
    explicit RecordCollector(const std::set<std::string>* names) : names_(names) {}

    /// The records of the whole text, once the parse has succeeded.
    RecordSet take() { return std::move(result_); }

    bool null() override { return value(JsonKind::Null); }
    bool boolean(bool) override { return value(JsonKind::Boolean); }
    bool number_integer(number_integer_t) override { return value(JsonKind::Number); }
    bool number_unsigned(number_unsigned_t) override { return value(JsonKind::Number); }
    bool number_float(number_float_t, const string_t&) override { return value(JsonKind::Number); }
    bool string(string_t&) override { return value(JsonKind::String); }
    bool binary(binary_t&) override { return value(JsonKind::Null); }  // never from JSON text

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override {
        frames_.back().key = key;
        return true;
    }
    bool end_object() override {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        std::vector<SchemaRecord> beneath;
        for (auto& [key, records] : frame.members)
            std::move(records.begin(), records.end(), std::back_inserter(beneath));
        return value(JsonKind::Object, std::move(beneath));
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
    struct Frame {
        bool object = false;
        bool inside_array = false;         // nothing in an array yields records, however deep
        std::optional<std::string> name;   // the key that holds this object; none at the root
        std::string key;                   // the member being read
        std::map<std::string, std::vector<SchemaRecord>> members;  // only members that gave records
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

    /// A value has ended, with the records found beneath it.
    bool value(JsonKind kind, std::vector<SchemaRecord> beneath = {}) {
        if (frames_.empty()) {  // the root: only an object has members
            result_.insert(std::make_move_iterator(beneath.begin()), std::make_move_iterator(beneath.end()));
            return true;
        }
        Frame& parent = frames_.back();
        if (!parent.object || parent.inside_array) return true;
        if (names_ == nullptr || names_->count(parent.key) != 0)
            beneath.push_back(SchemaRecord{parent.key, kind, parent.name});
        // The last occurrence of a key counts, with all it holds.
        if (beneath.empty())
            parent.members.erase(parent.key);
        else
            parent.members[parent.key] = std::move(beneath);
        return true;
    }

    const std::set<std::string>* names_;
    std::string why_;
    std::vector<Frame> frames_;
    RecordSet result_;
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
