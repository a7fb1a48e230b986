// What the maintenance commands take from the front end that runs them.
#pragma once

#include <functional>
#include <string>

#include "search_limits.h"

struct SearchContext;

struct CommandContext {
  // The engine's search: its pool, table and clock run the command's searches.
  SearchContext* search = nullptr;
  // The option values a search takes, as they are now.
  std::function<Search::Settings()> search_settings;
  // Set an option as "setoption" does (bench sizes the table and the pool).
  std::function<void(const std::string& name, const std::string& value)> set_option;
  // The front end's "isready" step.
  std::function<void()> is_ready;
  // The records the front end's position points into; a command that plays
  // moves on that position replaces them.
  StateListPtr* setup_states = nullptr;
  bool book_on_the_fly = false;  // option "BookOnTheFly"
};
