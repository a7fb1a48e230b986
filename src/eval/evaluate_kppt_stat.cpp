// "eval" and "evalstat": the value and a dump of every term of a position.
#include <iostream>

#include "evaluate_kppt.h"
#include "position.h"

namespace Eval {

namespace {

// 64-bit totals of the (board, turn) halves; add is a template so that the kk, kkp and kpp entry
// types can all be summed.
struct PairSum {
  int64_t board = 0, turn = 0;
  template <typename V>
  void add(const V& v) {
    board += v[0];
    turn += v[1];
  }
};

std::ostream& operator<<(std::ostream& os, const PairSum& s) { return os << s.board << " + " << s.turn; }

}  // namespace

void print_eval_stat(const Position& pos) {
  const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
  // SQ_NB marks a king that is not on the board; as an index it would run past the king tables.
  if (bk == SQ_NB || wk == SQ_NB) {
    // Without both kings there is no king table entry to show.
    std::cout << "info string evalstat needs both kings on the board" << std::endl;
    return;
  }
  const EvalFeatureList& l = *pos.eval_list();
  const BonaPiece* fb = l.black_view;
  const BonaPiece* fw = l.white_view;
  std::ostream& os = std::cout;

  os << "--- EVAL STAT\n";
  for (int i = 0; i < PIECE_NUMBER_KING; ++i)
    os << int(fb[i]) << " = " << fb[i] << " , " << int(fw[i]) << " =  " << fw[i] << std::endl;

  PairSum sum_bkpp, sum_wkpp, sum_kk;
  os << "KKC : " << bk << " " << wk << " = " << kk[bk][wk][0] << " + " << kk[bk][wk][1] << "\n";
  sum_kk.add(kk[bk][wk]);

  for (int i = 0; i < PIECE_NUMBER_KING; ++i) {
    // j stays below i, so each unordered pair is listed once and no piece is paired with itself: i
    // = 3 gives j = 0, 1 and 2.
    for (int j = 0; j < i; ++j) {
      const ValueKpp& b = kpp[bk][fb[i]][fb[j]];
      os << "BKPP : " << bk << " " << fb[i] << " " << fb[j] << " = " << b[0] << " + " << b[1] << "\n";
      sum_bkpp.add(b);
      // kpp is indexed from the king owner's side, so White's king is inverted and White's view
      // supplies the pieces; the label still prints wk as it stands.
      const ValueKpp& w = kpp[Inv(wk)][fw[i]][fw[j]];
      os << "WKPP : " << wk << " " << fw[i] << " " << fw[j] << " = " << w[0] << " + " << w[1] << "\n";
      sum_wkpp.add(w);
    }
    // kkp covers both kings, so one lookup per piece from Black's view is enough; it shares sum_kk
    // with the KK term.
    const ValueKkp& k = kkp[bk][wk][fb[i]];
    os << "KKP : " << bk << " " << wk << " " << fb[i] << " = " << k[0] << " + " << k[1] << "\n";
    sum_kk.add(k);
  }

  os << "Material = " << int(pos.state()->material) << std::endl;
  os << "sum BKPP = " << sum_bkpp << std::endl;
  os << "sum WKPP = " << sum_wkpp << std::endl;
  os << "sum KK   = " << sum_kk << std::endl;
  os << "---\n";
  os.flush();
}

void eval_cmd(const Position& pos) { std::cout << "eval = " << int(compute_eval(pos)) << std::endl; }

void evalstat_cmd(const Position& pos) { print_eval_stat(pos); }

}  // namespace Eval
