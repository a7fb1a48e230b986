// "test mate1ply" and "test matenply": the mate detectors against brute force.
#pragma once

#include <sstream>

struct Position;

// "test mate1ply [count]" and "test mate1ply file NAME".
void test_mate1ply_cmd(Position& pos, std::istringstream& is);
// "test matenply PLIES file NAME" (or "test matenply PLIES [count]").
void test_matenply_cmd(Position& pos, std::istringstream& is);
