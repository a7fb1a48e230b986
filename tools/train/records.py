"""Reading training records (52 bytes each) without the engine, for checks."""

import struct

RECORD_SIZE = 52
# (code, length) of each kind on the board, bits read from the lowest.
BOARD_CODES = {(0, 1): None, (1, 2): "P", (3, 4): "L", (11, 4): "N", (7, 4): "S", (31, 6): "B", (63, 6): "R",
               (15, 5): "G"}
HAND_CODES = {(c >> 1, n - 1): k for (c, n), k in BOARD_CODES.items() if k}
# Every piece but the kings, on the board or in hand.
PIECE_COUNTS = {"P": 18, "L": 4, "N": 4, "S": 4, "G": 4, "B": 2, "R": 2}


class BadRecord(ValueError):
    pass


def decode(record):
    """(side to move, king squares, board {square: (kind, promoted, colour)},
    hands [(kind, colour)], score, pv) of one record; BadRecord when its
    position does not decode to exactly 256 bits of 40 pieces."""
    if len(record) != RECORD_SIZE:
        raise BadRecord(f"{len(record)} bytes")
    bits = int.from_bytes(record[:32], "little")
    pos = 0

    def read(n):
        nonlocal pos
        if pos + n > 256:
            raise BadRecord("codes run past bit 256")
        v = (bits >> pos) & ((1 << n) - 1)
        pos += n
        return v

    def code(table):
        acc, n = 0, 0
        while n < 8:
            acc |= read(1) << n
            n += 1
            if (acc, n) in table:
                return table[(acc, n)]
        raise BadRecord(f"no piece code at bit {pos}")

    side = read(1)
    kings = (read(7), read(7))
    if kings[0] > 80 or kings[1] > 80 or kings[0] == kings[1]:
        raise BadRecord(f"king squares {kings}")
    board = {}
    for sq in range(81):
        if sq in kings:
            continue
        kind = code(BOARD_CODES)
        if kind is None:
            continue
        promoted = read(1) if kind != "G" else 0
        board[sq] = (kind, promoted, read(1))
    hands = []
    while pos < 256:
        kind = code(HAND_CODES)
        if kind != "G" and read(1):
            raise BadRecord("promotion bit set on a piece in hand")
        hands.append((kind, read(1)))
    counts = dict.fromkeys(PIECE_COUNTS, 0)
    for kind, _, _ in board.values():
        counts[kind] += 1
    for kind, _ in hands:
        counts[kind] += 1
    if counts != PIECE_COUNTS:
        raise BadRecord(f"pieces {counts}")
    score, _info = struct.unpack_from("<hH", record, 32)
    pv = struct.unpack_from("<4I", record, 36)
    return side, kings, board, hands, score, pv


def check_file(path, eval_limit):
    """The number of records of a data file, each decoded and checked."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % RECORD_SIZE:
        raise BadRecord(f"{path}: {len(data)} bytes is not a whole number of records")
    for i in range(0, len(data), RECORD_SIZE):
        try:
            *_, score, pv = decode(data[i:i + RECORD_SIZE])
        except BadRecord as e:
            raise BadRecord(f"{path}: record {i // RECORD_SIZE}: {e}")
        if abs(score) >= eval_limit or pv[0] == 0:
            raise BadRecord(f"{path}: record {i // RECORD_SIZE}: score {score}, first move {pv[0]}")
    return len(data) // RECORD_SIZE
