/*
 * Keeps engine options as text, checks new values against the option's type and prints the table
 * for the GUI. A "setoption" line is split into name and value, looked up, tested against the
 * search lock and then assigned; the assignment either drops the value or stores it and calls the
 * change handler. Numbers are parsed again from the stored text at each read. Registration numbers
 * the entries, and the printed order follows those numbers, not the map's name order.
 */
#include "usi_option.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "engine.h"
#include "misc.h"
#include "parse_int.h"

namespace USI {

// On failure *out stays untouched, so callers can preset a fallback. A null out only tests the
// text. The value is parsed in 64 bits first, so that 2147483648 is seen as out of range and not
// wrapped.
bool parse_int32_prefix(const std::string& s, int32_t* out) {
  int64_t v = 0;
  if (!parse_leading_int(s, v) || v > INT32_MAX || v < INT32_MIN) return false;
  if (out) *out = int32_t(v);
  return true;
}

Option::Option(OnChange f) : type("button"), on_change(std::move(f)) {}

Option::Option(bool v, OnChange f) : type("check"), on_change(std::move(f)) {
  defaultValue = currentValue = v ? "true" : "false";
}

// Without this overload a string literal would pick the bool constructor, because pointer to bool
// is a built-in conversion and beats the one to std::string.
Option::Option(const char* v, OnChange f) : Option(std::string(v), std::move(f)) {}

Option::Option(const std::string& v, OnChange f) : type("string"), on_change(std::move(f)) {
  defaultValue = currentValue = v;
}

Option::Option(int v, int minv, int maxv, OnChange f) : type("spin"), min(minv), max(maxv), on_change(std::move(f)) {
  defaultValue = currentValue = std::to_string(v);
}

Option::Option(const std::vector<std::string>& combo, const std::string& v, OnChange f)
    : type("combo"), list(combo), on_change(std::move(f)) {
  defaultValue = currentValue = v;
}

Option::operator int() const {
  if (type == "spin") {
    int32_t v = 0;
    parse_int32_prefix(currentValue, &v);
    return v;
  }
  return currentValue == "true" ? 1 : 0;
}

// Every refusal returns before the store, so the handler runs only for accepted values and already
// sees the new one. It also runs when the value is unchanged. A button stores nothing and just
// fires its handler, even for an empty value.
Option& Option::operator=(const std::string& v) {
  if (type != "button" && v.empty()) return *this;
  if (type == "check" && v != "true" && v != "false") return *this;
  if (listed_only && std::find(list.begin(), list.end(), v) == list.end()) return *this;
  if (type == "spin") {
    int32_t n;
    if (!parse_int32_prefix(v, &n) || n < min || n > max) return *this;
  }
  if (type != "button") currentValue = v;
  if (on_change) on_change(*this);
  return *this;
}

// The index is set after the copy, which would overwrite it with o's own.
void Option::operator<<(const Option& o) {
  static uint64_t insert_order = 0;
  *this = o;  // plain copy of every field
  idx = insert_order++;
}

namespace {

[[noreturn]] void unknown_option(const std::string& name) {
  std::cerr << "Error! : option \"" << name << "\" is not registered" << std::endl;
  std::abort();
}

}  // namespace

Option& OptionsMap::operator[](const std::string& name) {
  auto it = map_.find(name);
  if (it == map_.end()) unknown_option(name);
  return it->second;
}

const Option& OptionsMap::operator[](const std::string& name) const {
  auto it = map_.find(name);
  if (it == map_.end()) unknown_option(name);
  return it->second;
}

std::ostream& operator<<(std::ostream& os, const OptionsMap& om) {
  // Sorted by index rather than looking up 0 .. size-1: the registration
  // counter is process-wide, so a second map's indices do not start at 0.
  std::vector<const OptionsMap::value_type*> order;
  for (const auto& it : om) order.push_back(&it);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->second.idx < b->second.idx; });
  for (const auto* it : order) {
    const Option& o = it->second;
    os << "option name " << it->first << " type " << o.type;
    if (o.type != "button") os << " default " << o.defaultValue;
    for (const auto& v : o.list) os << " var " << v;
    if (o.type == "spin") os << " min " << o.min << " max " << o.max;
    os << std::endl;
  }
  return os;
}

}  // namespace USI

void setoption_cmd(USI::Engine& engine, std::istringstream& is) {
  // Words are rejoined with single blanks: "name A B value c  d" gives "A B" and "c d". Without a
  // value part, value stays empty, which only a button accepts.
  std::string token, name, value;
  while (is >> token && token != "value")
    if (token != "name") name += (name.empty() ? "" : " ") + token;
  while (is >> token) value += (value.empty() ? "" : " ") + token;

  USI::OptionsMap& options = engine.options;
  // Uses find because operator[] would end the program on a name the GUI got wrong.
  auto it = options.find(name);
  if (it != options.end() && USI::option_locked(engine, name))
    sync_cout << "info string Error! : " << name << " can not be changed during a search" << sync_endl;
  else if (it != options.end()) it->second = value;
  else if (name != "USI_Hash" && name != "USI_Ponder") sync_cout << "Error! : No such option: " << name << sync_endl;
}
