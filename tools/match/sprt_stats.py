"""Statistics of the sequential probability ratio test on game pairs.

Results are counted per pair of games on one opening with the colours
swapped (pentanomial: the pair scores 0, 1/2, 1, 3/2 or 2 points) or per
game (trinomial: loss, draw, win). The log-likelihood ratio is the
generalised one: for each hypothesis the outcome distribution closest to
the observed frequencies whose expected score is that of the hypothesis's
logistic Elo (the maximum-likelihood estimate under that constraint).
"""

import math

Z95 = 1.959963984540054


def elo_to_score(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def score_to_elo(score):
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def outcome_scores(n):
    """Scores of the n outcomes as fractions of a full point, lowest first."""
    return [i / (n - 1) for i in range(n)]


def bounds(alpha, beta):
    """(lower, upper) LLR bounds: below lower accept H0, above upper accept H1."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


def constrained_mle(freqs, scores, s):
    """The distribution q maximising sum(freqs * log q) with mean score s.

    q_i = p_i / (1 + lam * (a_i - s)), lam the root of
    sum p_i (a_i - s) / (1 + lam (a_i - s)) = 0, which falls in lam."""
    total = sum(freqs)
    p = [f / total for f in freqs]
    d = [a - s for a in scores]
    # 1 + lam * d_i must stay positive for every outcome seen.
    lo = max((-1.0 / di for pi, di in zip(p, d) if pi > 0 and di > 0), default=-1e9)
    hi = min((-1.0 / di for pi, di in zip(p, d) if pi > 0 and di < 0), default=1e9)

    def g(lam):
        return sum(pi * di / (1.0 + lam * di) for pi, di in zip(p, d) if pi > 0)

    a, b = lo, hi
    for _ in range(200):
        mid = 0.5 * (a + b)
        if mid == a or mid == b:
            break
        if g(mid) > 0:
            a = mid
        else:
            b = mid
    lam = 0.5 * (a + b)
    return [pi / (1.0 + lam * di) if pi > 0 else 0.0 for pi, di in zip(p, d)]


def regularised(counts, scores, s0, s1):
    """The counts, with a small count added to empty outcomes when the seen
    outcomes cannot have a mean of s0 or s1 (all results alike, say)."""
    seen = [a for c, a in zip(counts, scores) if c > 0]
    if seen and min(seen) < min(s0, s1) and max(seen) > max(s0, s1):
        return list(counts)
    return [c if c > 0 else 1e-3 for c in counts]


def llr(counts, elo0, elo1):
    """Log-likelihood ratio of H1 (elo1) against H0 (elo0) for outcome counts
    (trinomial or pentanomial, lowest score first)."""
    if sum(counts) == 0:
        return 0.0
    scores = outcome_scores(len(counts))
    s0, s1 = elo_to_score(elo0), elo_to_score(elo1)
    c = regularised(counts, scores, s0, s1)
    q0 = constrained_mle(c, scores, s0)
    q1 = constrained_mle(c, scores, s1)
    return sum(ci * math.log(b / a) for ci, a, b in zip(c, q0, q1) if ci > 0)


def llr_normal(counts, elo0, elo1):
    """The normal approximation of llr: N (s1 - s0) (2 m - s0 - s1) / (2 var)."""
    n = sum(counts)
    scores = outcome_scores(len(counts))
    m = sum(c * a for c, a in zip(counts, scores)) / n
    var = sum(c * (a - m) ** 2 for c, a in zip(counts, scores)) / n
    s0, s1 = elo_to_score(elo0), elo_to_score(elo1)
    return n * (s1 - s0) * (2 * m - s0 - s1) / (2 * var)


def elo_estimate(counts):
    """(elo, low, high): logistic Elo of the mean score with a 95% interval
    from the variance of the outcomes (per pair for pentanomial counts)."""
    n = sum(counts)
    if n == 0:
        return 0.0, -math.inf, math.inf
    scores = outcome_scores(len(counts))
    m = sum(c * a for c, a in zip(counts, scores)) / n
    var = sum(c * (a - m) ** 2 for c, a in zip(counts, scores)) / n
    half = Z95 * math.sqrt(var / n)
    return score_to_elo(m), score_to_elo(m - half), score_to_elo(m + half)


def decision(value, alpha, beta):
    """"H1 accepted", "H0 accepted" or "" (continue) for an LLR value."""
    lower, upper = bounds(alpha, beta)
    if value >= upper:
        return "H1 accepted"
    if value <= lower:
        return "H0 accepted"
    return ""


def pair_index(first, second):
    """Pentanomial outcome of a pair from the candidate's two game scores (0, 0.5, 1)."""
    return int(round(2 * (first + second)))
