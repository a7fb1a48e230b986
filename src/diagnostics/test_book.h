// Book diagnostics of "test": openings the book covers with a balanced
// evaluation, and the lines of play the book covers for one side.
#pragma once

#include <sstream>

struct CommandContext;
struct Position;

// "test exambook": filters book/records2016.sfen into book/records2016new.sfen.
void exam_book(Position& pos, std::istringstream& is, const CommandContext& ctx);
// "test bookcheck [black|white|all]": writes the covered lines to book_records.sfen.
void book_check_cmd(Position& pos, std::istringstream& is, const CommandContext& ctx);
