"""Decodes the 32-byte packed positions of training records into SFEN text."""

import struct

# (code, length) per kind: empty, pawn, lance, knight, silver, bishop, rook, gold.
HUFFMAN = [(0, 1), (1, 2), (3, 4), (11, 4), (7, 4), (31, 6), (63, 6), (15, 5)]
LETTER = {1: "P", 2: "L", 3: "N", 4: "S", 5: "B", 6: "R", 7: "G", 8: "K"}
RECORD_SIZE = 52


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        b = (self.data[self.pos // 8] >> (self.pos % 8)) & 1
        self.pos += 1
        return b

    def bits(self, n):
        return sum(self.bit() << i for i in range(n))

    def kind(self, hand):
        acc, n = 0, 0
        while True:
            acc |= self.bit() << n
            n += 1
            for k, (code, length) in enumerate(HUFFMAN):
                if hand and k == 0:
                    continue
                c, l = (code >> 1, length - 1) if hand else (code, length)
                if (c, l) == (acc, n):
                    return k
            if n > 8:
                raise ValueError("bad code")


def unpack(data):
    """SFEN (move number 1) of a 32-byte record."""
    r = Bits(data)
    white_to_move = r.bit()
    board = [None] * 81
    board[r.bits(7)] = ("K", 0)
    board[r.bits(7)] = ("K", 1)
    for sq in range(81):
        if board[sq] is not None:
            continue
        k = r.kind(False)
        if k == 0:
            board[sq] = ""
            continue
        promoted = r.bit() if k != 7 else 0
        board[sq] = (("+" if promoted else "") + LETTER[k], r.bit())
    hands = [dict(), dict()]
    while r.pos < 256:
        # Trailing zero bits would read as pawns; a full record ends exactly at 256.
        start = r.pos
        if 256 - start < 3:
            break
        k = r.kind(True)
        if k != 7:
            r.bit()
        color = r.bit()
        if r.pos > 256:
            break
        hands[color][k] = hands[color].get(k, 0) + 1
    rows = []
    for rank in range(9):
        row, empty = "", 0
        for file in range(8, -1, -1):
            p = board[file * 9 + rank]
            if not p:
                empty += 1
                continue
            if empty:
                row += str(empty)
                empty = 0
            row += p[0] if p[1] == 0 else p[0].lower()
        rows.append(row + (str(empty) if empty else ""))
    hand = ""
    for color in (0, 1):
        for k in (6, 5, 7, 4, 3, 2, 1):
            n = hands[color].get(k, 0)
            if n:
                letter = LETTER[k] if color == 0 else LETTER[k].lower()
                hand += (str(n) if n > 1 else "") + letter
    return "/".join(rows) + (" w " if white_to_move else " b ") + (hand or "-") + " 1"


def records(path):
    """(sfen, score) of every training record of a file."""
    with open(path, "rb") as f:
        while True:
            rec = f.read(RECORD_SIZE)
            if len(rec) < RECORD_SIZE:
                return
            yield unpack(rec[:32]), struct.unpack_from("<h", rec, 32)[0]
