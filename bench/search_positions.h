// The positions the search and learning benchmarks measure on: the opening,
// an early middle game and a sharp middle game with pieces in hand.
#pragma once

namespace BenchPositions {

inline const char* const SEARCH[] = {
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    "ln1g3nl/1r1sk1gb1/p1ppppspp/1p4p2/9/2P1P1P2/PPBP1P1PP/2S1GS1R1/LN2KG1NL b Pp 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1",
};

}  // namespace BenchPositions
