// Prints the SFEN reached by playing USI moves: input lines "sfen<TAB>move move ...".
import { Position } from "tsshogi";
import * as readline from "node:readline";

const rl = readline.createInterface({ input: process.stdin });
rl.on("line", (line) => {
  const [sfen, moves] = line.split("\t");
  const pos = Position.newBySFEN(sfen);
  let ok = !!pos;
  for (const u of (moves || "").split(" ").filter((x) => x)) {
    const m = ok && pos.createMoveByUSI(u);
    ok = ok && !!m && pos.isValidMove(m) && pos.doMove(m);
  }
  process.stdout.write((ok ? pos.sfen : "invalid") + "\n");
});
