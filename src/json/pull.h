// The JSON reader as a pull reader: the text's tokens one at a time, checked
// by the grammar as they are read and refused with the reader's messages. The
// tree reader (json::parse) is built on it; a caller that needs no tree (the
// backup import) walks a document of any size in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace bm::json {

enum class Token : uint8_t {
  Null, Bool, Number, String,   // scalars: scalar() gives the value
  BeginArray, EndArray,
  BeginObject, Key, EndObject,  // a Key (text()) comes before each member's value
  End,                          // the document read, nothing but white space after it
  Error,                        // error() gives the message
};

class Pull {
 public:
  // At most max_depth levels of nested arrays and objects (the top level
  // counted); deeper fails with "recursion limit exceeded". Reading starts at
  // byte `from` (a value known to start there, when the text was read before).
  explicit Pull(std::string_view text, std::size_t max_depth = 127, std::size_t from = 0);

  // The next token; after End or Error, the same again.
  Token next();

  // Skips what is left of the value whose first token was just read: nothing
  // for a scalar, up to and including the closing bracket of a container.
  // Answers the last token read (Error on a failure).
  Token skip(Token first);

  // Of the token just read. text(): a String's or Key's text, unescaped (valid
  // until the next call); scalar(): a scalar token as a value.
  std::string_view text() const { return text_; }
  Value scalar(Token t) const;

  // Byte offsets in the text: where the token just read began (a container's
  // bracket, a text's opening quotation mark) and how far the reader has read.
  std::size_t start() const { return start_; }
  std::size_t pos() const { return i_; }

  // After Error: the message, ending with " at line L column C".
  const std::string& error() const { return error_; }

  // " at line L column C" for the reader standing at byte `index`: the line
  // counted from 1, the column the bytes read on that line.
  std::string at(std::size_t index) const;

 private:
  enum class State : uint8_t { Value, FirstItem, NextItem, FirstMember, NextMember, AfterTop, Done, Failed };

  bool eof() const { return i_ >= t_.size(); }
  void skip_ws();
  Token fail_at(const char* message, std::size_t index);
  Token fail_here(const char* message) { return fail_at(message, i_); }
  Token fail_peek(const char* message);

  Token value();
  Token key();
  Token open(Token t, char kind);
  Token close(Token t);
  void after_value();
  Token ident(const char* rest, Token t);
  Token number();
  bool real(std::size_t begin, bool negative);
  bool string();
  bool escape(std::string& out);
  bool hex4(uint32_t& n);

  std::string_view t_;
  std::size_t i_ = 0;
  std::size_t start_ = 0;
  std::size_t depth_left_;
  std::string open_;  // 'a' or 'o' for each open container
  State state_ = State::Value;

  // The token just read.
  std::string_view text_;
  std::string scratch_;  // a text with escapes, unescaped
  Kind number_kind_ = Kind::Null;
  bool bool_ = false;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double real_ = 0.0;

  std::string error_;
};

// Builds values from a pull reader's tokens. One builder reading many values
// (the rows of an array) keeps its buffer from one to the next.
class TreeReader {
 public:
  // Reads the value whose first token `first` was just read from `p`, whole.
  Result<Value> read(Pull& p, Token first);

 private:
  // The finished values of the open containers, an object's as name and
  // value in turn; each container takes its own when it closes.
  std::vector<Value> done_;
  std::vector<std::size_t> opened_;  // where each open container's values begin
};

// The same with a builder of its own.
inline Result<Value> read_value(Pull& p, Token first) { return TreeReader().read(p, first); }

}  // namespace bm::json
