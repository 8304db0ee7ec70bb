// The stored guide read in C++ when it has its usual plain form: a JSON array of objects whose
// members start, stop and title hold texts, the two times as "YYYY-MM-DD HH:MM:SS" (or with
// "T"). Any other form (another time form, a zone, a number, a repeated member, a text that
// is not valid UTF-8, a lone surrogate, nesting deeper than a few levels, a value past the
// array) is left to pydantic's validated read, which accepts or refuses it and words its own
// error: what the scanner accepts, that read accepts too and reads the same way.
#include "almanac.hpp"

#include <datetime.h>

#include <cstdint>

namespace aaa::almanac {

namespace {

// Bounds the recursion of `skip_value`, and so the stack a stored text can use. A member's own
// value counts as depth 0, so a value at depth 8 is still read and one at depth 9 makes the scan
// fail.
constexpr int kMaxDepth = 8;

// Recursive descent over one text with a single cursor, `at_`. Each reader returns false at the
// first thing it doesn't take and leaves the cursor there, so a failed scan can't be resumed: an
// instance serves one call of `guide`.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // An empty array succeeds with no entries. After a comma `object` must find a brace, so a
  // trailing comma fails. On false, `out` may already hold the entries read so far.
  bool guide(std::vector<ScannedEntry>& out) {
    space();
    if (!take('[')) return false;
    space();
    if (!take(']')) {
      for (;;) {
        ScannedEntry entry;
        if (!object(entry)) return false;
        out.push_back(entry);
        space();
        if (take(']')) break;
        if (!take(',')) return false;
        space();
      }
    }
    space();
    return at_ == s_.size();
  }

 private:
  bool object(ScannedEntry& entry) {
    if (!take('{')) return false;
    bool seen[3] = {false, false, false};  // title, start, stop
    space();
    if (!take('}')) {
      for (;;) {
        std::string_view key;
        bool escaped = false;
        if (!string(key, escaped) || escaped) return false;
        space();
        if (!take(':')) return false;
        space();
        // The number doubles as the index into `seen`; -1 marks a member whose value is only
        // checked and stepped over.
        int which = key == "title" ? 0 : key == "start" ? 1 : key == "stop" ? 2 : -1;
        if (which >= 0) {
          if (seen[which]) return false;
          seen[which] = true;
          std::string_view value;
          bool value_escaped = false;
          if (!string(value, value_escaped)) return false;
          // A title may hold escapes: its raw content is kept with the flag, and `scanned_entry`
          // decodes it later. `moment` looks at raw characters, so a time containing any escape is
          // refused.
          if (which == 0) {
            entry.title = value;
            entry.title_escaped = value_escaped;
          } else if (value_escaped || !moment(value, which == 1 ? entry.start : entry.end)) {
            return false;
          }
        } else if (!skip_value(0)) {
          return false;
        }
        space();
        if (take('}')) break;
        if (!take(',')) return false;
        space();
      }
    }
    return seen[0] && seen[1] && seen[2];
  }

  // A JSON text: its content between the quotes; escapes are checked, not decoded.
  bool string(std::string_view& content, bool& escaped) {
    if (!take('"')) return false;
    std::size_t begin = at_;
    escaped = false;
    while (at_ < s_.size()) {
      // Unsigned, because where char is signed a byte from 0x80 up would be negative and fall
      // under the control character test below.
      auto c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        content = s_.substr(begin, at_ - begin);
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        // Moves past the whole escape, so an escaped quote isn't taken for the end of the text.
        if (!escape()) return false;
      } else if (c < 0x80) {
        ++at_;
      } else if (!utf8()) {
        return false;
      }
    }
    return false;
  }

  bool escape() {
    ++at_;  // the backslash
    if (at_ >= s_.size()) return false;
    char c = s_[at_++];
    if (c != 'u') return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (at_ + 1 >= s_.size() || s_[at_] != '\\' || s_[at_ + 1] != 'u') return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    }
    return true;
  }

  // Adds four digits onto `unit`, which the caller must set to 0: "00e9" gives 14 * 16 + 9 = 233.
  bool hex4(std::uint32_t& unit) {
    if (at_ + 4 > s_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      char c = s_[at_++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // One UTF-8 sequence of two to four bytes, shortest form, no surrogate, at most U+10FFFF.
  bool utf8() {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s_[i]); };
    unsigned char lead = byte(at_);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // Length 0 is a continuation byte without a lead. C0 and C1 could only start overlong forms,
    // and leads above F4 lie past the last code point.
    if (length == 0 || lead > 0xF4 || lead < 0xC2 || at_ + length > s_.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(at_ + i) & 0xC0) != 0x80) return false;
    }
    unsigned char second = byte(at_ + 1);
    // The second byte settles what the lead leaves open: after E0 and F0 a low one means an
    // overlong form, after ED a high one means a surrogate, after F4 a high one passes U+10FFFF.
    // The strict decoding further down would raise on any of these.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    at_ += length;
    return true;
  }

  // Steps over one value and stores nothing. Inside it, keys may hold escapes or repeat, since
  // they are compared with nothing.
  bool skip_value(int depth) {
    if (at_ >= s_.size() || depth > kMaxDepth) return false;
    char c = s_[at_];
    if (c == '"') {
      std::string_view content;
      bool escaped = false;
      return string(content, escaped);
    }
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      ++at_;
      space();
      if (take(close)) return true;
      for (;;) {
        if (c == '{') {
          std::string_view key;
          bool escaped = false;
          if (!string(key, escaped)) return false;
          space();
          if (!take(':')) return false;
          space();
        }
        if (!skip_value(depth + 1)) return false;
        space();
        if (take(close)) return true;
        if (!take(',')) return false;
        space();
      }
    }
    for (std::string_view word : {"true", "false", "null"}) {
      // Only the prefix is matched. In "truex" the cursor stops at the x, where the caller finds
      // neither a comma nor a closing bracket and fails.
      if (s_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return true;
      }
    }
    return number();
  }

  // A JSON number of at most 15 digits, without exponent: read alike by every JSON reader.
  bool number() {
    std::size_t begin = at_;
    take('-');
    std::size_t digits = 0;
    // No digit is taken after a leading zero: "012" stops at the 1, which the caller then refuses.
    if (take('0')) {
      digits = 1;
    } else {
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_, ++digits;
      if (digits == 0) return false;
    }
    if (take('.')) {
      std::size_t fraction = 0;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_, ++fraction;
      if (fraction == 0) return false;
      digits += fraction;
    }
    // Digits before and after the point count together, so 12.50 has four.
    return digits <= 15 && at_ > begin && (at_ >= s_.size() || (s_[at_] != 'e' && s_[at_] != 'E'));
  }

  // "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS" naming a date and time that exist.
  static bool moment(std::string_view t, Moment& m) {
    // The length is tested first, which keeps every index used here within the text.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') ||
        t[13] != ':' || t[16] != ':') {
      return false;
    }
    // Gives -1 when a character isn't a digit; the range checks below then refuse the field.
    auto digits = [&](std::size_t at, std::size_t count) {
      int value = 0;
      for (std::size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9') return -1;
        value = value * 10 + (t[i] - '0');
      }
      return value;
    };
    m = {digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2)};
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 || m.hour < 0 || m.hour > 23 ||
        m.minute < 0 || m.minute > 59 || m.second < 0 || m.second > 59) {
      return false;
    }
    // The month is known to be 1 to 12 by now, so the index is valid. February gets 29 days in
    // 2000 and 2024, but 28 in 1900.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (m.year % 4 == 0 && m.year % 100 != 0) || m.year % 400 == 0;
    return m.day <= kDays[m.month - 1] + (m.month == 2 && leap ? 1 : 0);
  }

  void space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) {
      ++at_;
    }
  }

  // Moves the cursor only on a match, so callers can try one character after another.
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // A view, not a copy: the scanned buffer must outlive the scanner.
  std::string_view s_;
  // Stays at or below `s_.size()`, as each step forward follows a bounds check or a match.
  std::size_t at_ = 0;
};

// The text of a JSON string's content whose escapes the scanner has checked.
py::object unescaped(std::string_view content) {
  std::string text;
  // Enough for the result, since no escape decodes to more bytes than it takes up.
  text.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c != '\\') {
      text.push_back(c);
      continue;
    }
    // Needs no bounds check here or in `hex`: `escape` has already found each escape complete.
    char kind = content[++i];
    if (kind != 'u') {
      // The two strings run in parallel: the character at a position in `from` decodes to the one
      // at the same position in `to`.
      static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
      text.push_back(to[from.find(kind)]);
      continue;
    }
    auto hex = [&](std::size_t at) {
      return static_cast<std::uint32_t>(
          std::stoul(std::string(content.substr(at, 4)), nullptr, 16));
    };
    std::uint32_t code = hex(i + 1);
    // Leaves `i` on the last hex digit; the loop's own increment goes on from there.
    i += 4;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
      // half's digits start three characters on, after its backslash and u.
      code = 0x10000 + ((code - 0xD800) << 10) + (hex(i + 3) - 0xDC00);
      i += 6;
    }
    // Writes the code point as UTF-8: 0xE9 becomes the bytes C3 A9.
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (code >> 12)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (code >> 18)));
      text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return glue::detail::checked(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

py::object moment_object(const Moment& m) {
  // `PyDateTimeAPI` is a static pointer of this source file, null until imported here, and the
  // constructor macro below goes through it.
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  return glue::detail::checked(
      PyDateTime_FromDateAndTime(m.year, m.month, m.day, m.hour, m.minute, m.second, 0));
}

}  // namespace

// False means only that this scanner doesn't read the value; `out` may then be partly filled and
// must not be used. Subclasses of bytes and str are turned down as well.
bool scan_guide(py::handle stored, std::vector<ScannedEntry>& out) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_CheckExact(stored.ptr())) {
    if (PyBytes_AsStringAndSize(stored.ptr(), &data, &size) != 0) throw py::error_already_set();
  } else if (PyUnicode_CheckExact(stored.ptr())) {
    const char* text = PyUnicode_AsUTF8AndSize(stored.ptr(), &size);
    if (text == nullptr) {
      PyErr_Clear();  // a lone surrogate: the validated read decides
      return false;
    }
    // The cast only lets both branches share `data`; the buffer is just read.
    data = const_cast<char*>(text);
  } else {
    return false;
  }
  out.clear();
  return Scanner(std::string_view(data, static_cast<std::size_t>(size))).guide(out);
}

// Expects an entry from a scan that succeeded: its bytes and times are already checked, so
// decoding and building the datetimes don't fail on their content. The stored stop becomes `end`
// here.
py::object scanned_entry(py::handle epg, const ScannedEntry& entry) {
  py::object title =
      entry.title_escaped
          ? unescaped(entry.title)
          : glue::detail::checked(PyUnicode_DecodeUTF8(
                entry.title.data(), static_cast<Py_ssize_t>(entry.title.size()), "strict"));
  py::dict values;
  values["title"_id] = title;
  values["start"_id] = moment_object(entry.start);
  values["end"_id] = moment_object(entry.end);
  py::set fields_set;
  for (py::handle name : {"title"_id, "start"_id, "end"_id}) fields_set.add(name);
  return assembled_entry(epg, values, py::none(), fields_set);
}

}  // namespace aaa::almanac
