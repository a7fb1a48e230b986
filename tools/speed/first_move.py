#!/usr/bin/env python3
"""The cost of the transposition table's size on a fresh process: for each Hash
size, the time "isready" takes and the nodes and time of the first move of a
game (byoyomi 1000 ms, NetworkDelay2 100), then of the next game after
"isready" and "usinewgame". One engine process per size and thread count."""
import argparse, subprocess, time


def last_nodes(lines):
    for l in reversed(lines):
        w = l.split()
        if 'nodes' in w:
            return int(w[w.index('nodes') + 1])
    return 0


class Engine:
    def __init__(self, path, evaldir, opts):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        if evaldir:
            self.send(f'setoption name EvalDir value {evaldir}')
        for n, v in opts:
            self.send(f'setoption name {n} value {v}')

    def send(self, s):
        self.p.stdin.write(s + '\n')
        self.p.stdin.flush()
        return time.monotonic()

    def until(self, prefix):
        got = []
        for l in self.p.stdout:
            got.append(l.strip())
            if l.startswith(prefix):
                return time.monotonic(), got
        raise SystemExit('engine ended before ' + prefix)

    def ready(self):
        t0 = self.send('isready')
        t, _ = self.until('readyok')
        return t - t0

    def first_move(self, byoyomi):
        self.send('usinewgame')
        self.send('position startpos')
        t0 = self.send(f'go btime 0 wtime 0 byoyomi {byoyomi}')
        t, got = self.until('bestmove')
        return last_nodes(got), t - t0

    def close(self):
        self.send('quit')
        self.p.wait(60)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('engine')
    ap.add_argument('--evaldir')
    ap.add_argument('--hash', default='16,256,2048,8192,16384', help='comma-separated sizes in MB')
    ap.add_argument('--threads', default='1,4')
    ap.add_argument('--byoyomi', type=int, default=1000)
    a = ap.parse_args()
    print('threads  hash MB  isready s  move 1 nodes  move 1 s  isready 2 s  game 2 nodes  game 2 s')
    for th in a.threads.split(','):
        for h in a.hash.split(','):
            e = Engine(a.engine, a.evaldir, [('Threads', th), ('Hash', h), ('NetworkDelay2', 100), ('BookFile', 'no_book')])
            r1 = e.ready()
            n1, t1 = e.first_move(a.byoyomi)
            r2 = e.ready()
            n2, t2 = e.first_move(a.byoyomi)
            e.close()
            print(f'{th:>7}  {h:>7}  {r1:9.2f}  {n1:12}  {t1:8.2f}  {r2:11.2f}  {n2:12}  {t2:8.2f}', flush=True)


if __name__ == '__main__':
    main()
