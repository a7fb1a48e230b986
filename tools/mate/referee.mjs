// Checks claimed mating lines with tsshogi, independently of the engines.
// Input: one JSON object per line, {"sfen": "...", "moves": ["7g7f", ...]}.
// Output: one line per input, "ok" or "bad <reason>".
import { Position } from "tsshogi";
import * as readline from "node:readline";

const FILES = "123456789";
const RANKS = "abcdefghi";
const DROPS = "PLNSGBR";

function anyLegalMove(pos) {
  const squares = [];
  for (const f of FILES) for (const r of RANKS) squares.push(f + r);
  for (const from of squares)
    for (const to of squares)
      for (const suffix of ["", "+"]) {
        const m = pos.createMoveByUSI(from + to + suffix);
        if (m && pos.isValidMove(m)) return true;
      }
  for (const p of DROPS)
    for (const to of squares) {
      const m = pos.createMoveByUSI(p + "*" + to);
      if (m && pos.isValidMove(m) && !pos.isPawnDropMate(m)) return true;
    }
  return false;
}

function check(sfen, moves) {
  const pos = Position.newBySFEN(sfen);
  if (!pos) return "bad sfen";
  if (moves.length % 2 === 0) return "bad even length";
  for (let i = 0; i < moves.length; i++) {
    const m = pos.createMoveByUSI(moves[i]);
    if (!m || !pos.isValidMove(m)) return `bad illegal move ${i + 1} ${moves[i]}`;
    const last = i === moves.length - 1;
    if (last && pos.isPawnDropMate(m)) return `bad mating pawn drop ${moves[i]}`;
    pos.doMove(m);
    if (i % 2 === 0 && !pos.checked) return `bad move ${i + 1} ${moves[i]} gives no check`;
  }
  if (anyLegalMove(pos)) return "bad no mate at the end";
  return "ok";
}

const rl = readline.createInterface({ input: process.stdin });
rl.on("line", (line) => {
  if (!line.trim()) return;
  const q = JSON.parse(line);
  let answer;
  try {
    answer = check(q.sfen, q.moves);
  } catch (e) {
    answer = "bad exception " + String(e).split("\n")[0];
  }
  process.stdout.write(answer + "\n");
});
