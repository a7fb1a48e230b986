#pragma once
// Engine options as advertised to the GUI and read by name everywhere.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace USI {

struct Engine;

struct Option {
  typedef std::function<void(const Option&)> OnChange;

  // Explicit, so that assigning a value can never replace the record.
  explicit Option(OnChange f = nullptr);                           // button
  explicit Option(bool v, OnChange f = nullptr);                   // check
  explicit Option(const char* v, OnChange f = nullptr);            // string
  explicit Option(const std::string& v, OnChange f = nullptr);     // string
  explicit Option(int v, int min, int max, OnChange f = nullptr);  // spin
  explicit Option(const std::vector<std::string>& combo, const std::string& v,
                  OnChange f = nullptr);  // combo

  // Assignment with the acceptance rules; rejected values change nothing.
  Option& operator=(const std::string& v);
  Option& operator=(const char* v) { return *this = std::string(v); }
  // Registration: copies o into this entry and gives it the next index.
  void operator<<(const Option& o);
  // A combo that refuses values outside its list (most combos take any text).
  Option& only_listed() {
    listed_only = true;
    return *this;
  }

  // spin: the leading integer; other types: 1 iff the value is "true".
  operator int() const;
  operator std::string() const { return currentValue; }

  uint64_t idx = 0;
  std::string defaultValue, currentValue, type;
  int32_t min = 0, max = 0;
  std::vector<std::string> list;  // combo values
  bool listed_only = false;
  OnChange on_change;
};

// The options by name, ordered by plain byte-wise name comparison. A lookup
// never adds an entry: a name that was not registered (a misspelt one) ends
// the program with a message at its first use, so it cannot go unnoticed.
class OptionsMap {
 public:
  typedef std::map<std::string, Option> Map;
  typedef Map::value_type value_type;

  // Registration: the entry for name, created when new ("o.add(n) << Option(...)").
  Option& add(const std::string& name) { return map_[name]; }
  // The registered option name.
  Option& operator[](const std::string& name);
  const Option& operator[](const std::string& name) const;
  // end() when name is not registered.
  Map::iterator find(const std::string& name) { return map_.find(name); }

  Map::iterator begin() { return map_.begin(); }
  Map::iterator end() { return map_.end(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

 private:
  Map map_;
};

// The "option name ..." lines in registration order.
std::ostream& operator<<(std::ostream& os, const OptionsMap& om);

// Registers the option table in engine's options: rows of the core engine,
// then extra_option. The handlers act on engine.
void init(Engine& engine);
void extra_option(OptionsMap& o);

// True while name may not change: the options that resize the thread pool
// or the transposition table are locked during engine's search.
bool option_locked(Engine& engine, const std::string& name);

// True when s begins with a decimal integer that fits in 32 bits; the value
// goes to *out.
bool parse_int32_prefix(const std::string& s, int32_t* out);

}  // namespace USI

// "setoption name <words> value <words>" on engine's options.
void setoption_cmd(USI::Engine& engine, std::istringstream& is);
