#include "base/json_limited.h"

#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

using Json = jr::Json;
using SteadyClock = std::chrono::steady_clock;

// The clock is read once per this many values: often enough that a deadline is kept to well
// under a millisecond of parsing, seldom enough that reading it costs nothing.
constexpr size_t kDeadlineEvery = 1024;

// The checks every reader shares: depth, count, deadline, repeated members. nlohmann's own
// callback parser removes a discarded value by scanning all its siblings after every object,
// which is quadratic in the members of one array; these SAX readers see each value once.
class Limiter {
 public:
  explicit Limiter(const JsonLimits& limits) : limits_(limits) {}

  const std::optional<std::string>& failure() const { return failure_; }

  bool count_value() {
    if (++values_ > limits_.max_values) {
      return fail("more than " + std::to_string(limits_.max_values) + " values");
    }
    if (limits_.deadline && values_ % kDeadlineEvery == 0 &&
        SteadyClock::now() > *limits_.deadline) {
      return fail("not read within the time allowed");
    }
    return true;
  }

  bool open(bool object) {
    if (!count_value()) return false;
    if (open_.size() >= limits_.max_depth) {
      return fail("nested deeper than " + std::to_string(limits_.max_depth) + " levels");
    }
    open_.push_back(object);
    if (object && open_.size() <= limits_.refuse_repeats_to_depth) keys_.emplace_back();
    return true;
  }

  void close() {
    if (open_.back() && open_.size() <= limits_.refuse_repeats_to_depth) keys_.pop_back();
    open_.pop_back();
  }

  // Whether the member may stand in the object being read. `present` says whether the object
  // already holds it, where the caller can tell at once; otherwise the keys are kept here.
  bool key(const std::string& name, std::optional<bool> present) {
    if (open_.size() > limits_.refuse_repeats_to_depth) return true;
    const bool repeated = present ? *present : !keys_.back().insert(name).second;
    if (repeated) return fail("duplicate field `" + name + "`");
    return true;
  }

  bool parse_error(const nlohmann::detail::exception& error) {
    if (!failure_) failure_ = error.what();
    return false;
  }

  bool fail(std::string text) {
    if (!failure_) failure_ = std::move(text);
    return false;
  }

 private:
  const JsonLimits& limits_;
  size_t values_ = 0;
  std::vector<bool> open_;  // true: an object
  std::vector<std::set<std::string>> keys_;
  std::optional<std::string> failure_;
};

// Builds the value as the events come.
class BuildingReader {
 public:
  explicit BuildingReader(const JsonLimits& limits) : limiter_(limits) {}

  Json take() { return std::move(root_); }
  const std::optional<std::string>& failure() const { return limiter_.failure(); }

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return scalar(Json(value));
  }
  bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return limiter_.fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object(), true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array(), false); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    Json& object = *stack_.back();
    if (!limiter_.key(name, object.contains(name))) return false;
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return limiter_.parse_error(error);
  }

 private:
  // Places a value where the reading stands; returns where it now lives.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated member the limits allow keeps the last value, as nlohmann does.
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool scalar(Json&& value) {
    if (!limiter_.count_value()) return false;
    place(std::move(value));
    return true;
  }

  bool open(Json&& container, bool object) {
    if (!limiter_.open(object)) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    limiter_.close();
    stack_.pop_back();
    return true;
  }

  Limiter limiter_;
  Json root_;
  std::vector<Json*> stack_;
  std::string key_;
};

// Follows the events without keeping any value.
class CheckingReader {
 public:
  explicit CheckingReader(const JsonLimits& limits) : limiter_(limits) {}

  const std::optional<std::string>& failure() const { return limiter_.failure(); }

  bool null() { return limiter_.count_value(); }
  bool boolean(bool) { return limiter_.count_value(); }
  bool number_integer(Json::number_integer_t) { return limiter_.count_value(); }
  bool number_unsigned(Json::number_unsigned_t) { return limiter_.count_value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return limiter_.count_value(); }
  bool string(Json::string_t&) { return limiter_.count_value(); }
  bool binary(Json::binary_t&) { return limiter_.fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return limiter_.open(true); }
  bool end_object() {
    limiter_.close();
    return true;
  }
  bool start_array(std::size_t) { return limiter_.open(false); }
  bool end_array() {
    limiter_.close();
    return true;
  }
  bool key(Json::string_t& name) { return limiter_.key(name, std::nullopt); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return limiter_.parse_error(error);
  }

 private:
  Limiter limiter_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

template <class Reader>
Status run(std::string_view text, Reader& reader) {
  // nlohmann skips a leading byte-order mark; JSON text has none.
  if (text.starts_with(kByteOrderMark)) return Error{"a byte-order mark before the value"};
  const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
  if (reader.failure()) return Error{*reader.failure()};
  if (!read) return Error{"not a JSON value"};
  return {};
}

// The text of a JsonPieces reader, one byte at a time, for the parser's iterator input.
class PieceSource {
 public:
  explicit PieceSource(const JsonPieces& next) : next_(next) {}

  bool at_end() {
    while (!ended_ && pos_ == piece_.size()) {
      auto got = next_();
      if (!got) {
        error_ = got.error();
        ended_ = true;
      } else if (got->empty()) {
        ended_ = true;
      } else {
        piece_ = *got;
        pos_ = 0;
      }
    }
    return ended_;
  }
  char current() const { return piece_[pos_]; }
  void advance() {
    if (head_.size() < kByteOrderMark.size()) head_ += piece_[pos_];
    ++pos_;
  }
  // The first bytes read, as many as a byte-order mark has.
  const std::string& head() const { return head_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  const JsonPieces& next_;
  std::string_view piece_;
  size_t pos_ = 0;
  bool ended_ = false;
  std::string head_;
  std::optional<std::string> error_;
};

class PieceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  PieceIterator() = default;  // the end
  explicit PieceIterator(PieceSource* source) : source_(source) {}

  char operator*() const { return source_->current(); }
  PieceIterator& operator++() {
    source_->advance();
    return *this;
  }
  PieceIterator operator++(int) {
    PieceIterator before = *this;
    source_->advance();
    return before;
  }
  friend bool operator==(const PieceIterator& a, const PieceIterator& b) {
    return a.done() == b.done();
  }

 private:
  bool done() const { return source_ == nullptr || source_->at_end(); }
  PieceSource* source_ = nullptr;
};

}  // namespace

Result<jr::Json> parse_json_limited(std::string_view text, const JsonLimits& limits) {
  BuildingReader reader(limits);
  if (Status read = run(text, reader); !read) return Error{read.error()};
  return reader.take();
}

Status check_json_limited(std::string_view text, const JsonLimits& limits) {
  CheckingReader reader(limits);
  return run(text, reader);
}

Status check_json_limited_in_pieces(const JsonPieces& next, const JsonLimits& limits) {
  CheckingReader reader(limits);
  PieceSource source(next);
  const bool read = Json::sax_parse(PieceIterator(&source), PieceIterator(), &reader);
  if (source.error()) return Error{*source.error()};
  // nlohmann skips a leading byte-order mark; JSON text has none.
  if (source.head() == kByteOrderMark) return Error{"a byte-order mark before the value"};
  if (reader.failure()) return Error{*reader.failure()};
  if (!read) return Error{"not a JSON value"};
  return {};
}

}  // namespace orv
