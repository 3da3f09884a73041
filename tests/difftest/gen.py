"""Random programs in the part of the language that Free Pascal shares.

One generator writes each program twice, once as a Kestrix script and once
as a Free Pascal program ({$mode objfpc}); the two texts differ only where
the languages spell the same thing differently (inc(v) for v++, Abs for
AbsInt, the output routine).  Both must print the same lines.

Every value stays inside limits that keep the two languages in agreement:
- integers are kept within +-VB by construction: each expression carries a
  bound on its magnitude, operands are reduced with `mod` before a product
  could leave 32 bits (Free Pascal computes in 64 bits, Kestrix wraps at 32);
- divisors are never zero (`(e mod 7 + 8)` lies in 2..14);
- reals are bounded too and printed through Round(x * 256), never as text;
- string and array indexes are guarded or reduced into range;
- strings hold lower-case letters, digits and '-' except in the "mixed"
  variables, which are compared only through LowerCase (string order is the
  locale's collation in Kestrix and byte order in Free Pascal);
- every variable is assigned before it is read; loop counters are never
  assigned inside their loops nor read after them;
- functions are pure (no output, no writes outside their locals, no var
  parameters), since Free Pascal chooses its own order of evaluation;
- no break, continue or exit leaves a try block (Kestrix skips the finally
  part, Free Pascal runs it);
- `not` is applied to Integer(...) on the Free Pascal side (its Ord of a
  Char is a byte), the sign and inc/dec amounts never take a bare Byte or
  Word (an error in Kestrix), and a literal passed to Copy goes through SId
  (Free Pascal folds Copy of a constant with other rules for a start < 1).
"""

import random

VB = 100000          # bound of every integer held in storage
LIMIT = 2_000_000_000
RB = 1_000_000.0     # bound of every real held in storage
SMAX = 24            # longest string held in storage
LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789"


class E:
    """An expression in both languages and a bound (magnitude, or length)."""

    def __init__(self, kx, pas=None, bound=0, upper=False):
        self.kx = kx
        self.pas = kx if pas is None else pas
        self.bound = bound
        self.upper = upper  # a string that may hold upper-case letters


def par(e):
    return E("(" + e.kx + ")", "(" + e.pas + ")", e.bound, e.upper)


class Scope:
    def __init__(self, parent=None):
        self.vars = {}        # name -> kind
        self.parent = parent
        self.locked = set()   # loop counters in use

    def all(self):
        out = dict(self.parent.all()) if self.parent else {}
        out.update(self.vars)
        return out


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.seed = seed
        self.kx = []
        self.pas = []
        self.indent = 1
        self.line_no = 0
        self.funcs = []       # (name, kind, params) with params [(mode, kind)]
        self.scope = None
        self.loop_depth = 0
        self.counter_pool = []
        self.budget = 0
        self.in_func = None
        self.pure = False     # inside a function: no output, no writes outside its locals
        self.try_depth = 0

    # ---- output -----------------------------------------------------------
    def emit(self, kx, pas=None):
        pad = "  " * self.indent
        self.kx.append(pad + kx)
        self.pas.append(pad + (kx if pas is None else pas))

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    # ---- variables --------------------------------------------------------
    def vars_of(self, kind, writable=False):
        pool = self.scope.vars if (writable and self.pure) else self.scope.all()
        names = [n for n, k in pool.items() if k == kind]
        if kind == "int" and not writable:
            names += sorted(self.all_locked())
        if writable:
            locked = self.all_locked()
            names = [n for n in names if n not in locked]
        return sorted(names)

    def records(self, writable=False):
        """Records that can be read (or written): the globals and record parameters."""
        out = self.vars_of("rec", writable)
        if not writable:
            out += self.vars_of("crec")
        return out

    def all_locked(self):
        s, out = self.scope, set()
        while s:
            out |= s.locked
            s = s.parent
        return out

    # ---- integer expressions ---------------------------------------------
    def int_leaf(self):
        c = self.r.randrange(10)
        ints = self.vars_of("int")
        if c < 3 or not ints:
            v = self.r.choice([self.r.randint(0, 9), self.r.randint(-50, 50), self.r.randint(0, 5000)])
            return E(str(v) if v >= 0 else "(%d)" % v, bound=abs(v))
        if c < 6:
            return E(self.pick(ints), bound=VB)
        if c == 6:
            return self.arr_elem()
        if c == 7:
            return E("%s.%s" % (self.pick(self.records()), self.pick(["a", "b"])), bound=VB)
        if c == 8:
            i, j = self.index(0, 2), self.index(1, 3)
            return E("M[%s, %s]" % (i.kx, j.kx), "M[%s, %s]" % (i.pas, j.pas), VB)
        if self.chance(0.5):
            return E(self.pick(["by0", "w0"]), bound=65535)
        return E(self.pick(["low(A)", "high(A)", "high(M)"]), bound=8)

    def arr_elem(self):
        i = self.index(1, 8)
        arr = self.pick(["A", "B"])
        return E("%s[%s]" % (arr, i.kx), "%s[%s]" % (arr, i.pas), VB)

    def index(self, lo, hi):
        """An index expression always inside lo..hi."""
        n = hi - lo + 1
        if self.chance(0.4):
            v = self.r.randint(lo, hi)
            return E(str(v), bound=abs(v))
        e = self.int_expr(1)
        if e.bound >= LIMIT // 4:
            e = self.reduce(e)
        t = "((%s) mod %d + %d) mod %d" % (e.kx, n, n, n)
        tp = "((%s) mod %d + %d) mod %d" % (e.pas, n, n, n)
        if lo:
            t, tp = "%d + %s" % (lo, t), "%d + %s" % (lo, tp)
        return E(t, tp, max(abs(lo), abs(hi)))

    def reduce(self, e, m=None):
        m = m or self.pick([7, 10, 100, 1000])
        return E("(%s) mod %d" % (e.kx, m), "(%s) mod %d" % (e.pas, m), m - 1)

    def int_expr(self, depth=3):
        if depth <= 0 or self.chance(0.3):
            return self.int_leaf()
        c = self.r.randrange(18)
        if c < 6:
            a, b = self.int_expr(depth - 1), self.int_expr(depth - 1)
            op = self.pick(["+", "-", "*"])
            if op == "*":
                while a.bound * b.bound > LIMIT:
                    if a.bound >= b.bound:
                        a = par(self.reduce(a))
                    else:
                        b = par(self.reduce(b))
                bound = a.bound * b.bound
            else:
                bound = a.bound + b.bound
                if bound > LIMIT:
                    a, b = par(self.reduce(a)), par(self.reduce(b))
                    bound = a.bound + b.bound
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas), bound)
        if c < 8:
            a = self.int_expr(depth - 1)
            op = self.pick(["div", "mod"])
            if self.chance(0.5):
                d = self.pick([1, 2, 3, 7, 10, -3, -7, 16])
                dk = str(d) if d > 0 else "(%d)" % d
                b = E(dk, bound=abs(d))
            else:
                x = self.int_expr(depth - 1)
                if x.bound > LIMIT // 2:
                    x = par(self.reduce(x))
                b = E("((%s) mod 7 + 8)" % x.kx, "((%s) mod 7 + 8)" % x.pas, 14)
            bound = a.bound if op == "div" else min(a.bound, b.bound)
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas), bound)
        if c == 8:
            a, b = self.int_expr(depth - 1), self.int_expr(depth - 1)
            op = self.pick(["and", "or", "xor"])
            bound = 1 << max(a.bound, b.bound, 1).bit_length()
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas), bound)
        if c == 9:
            a = self.int_expr(depth - 1)
            k = self.r.randint(0, 8)
            if self.chance(0.5):
                return E("((%s and 255) shl %d)" % (a.kx, k), "((%s and 255) shl %d)" % (a.pas, k), 255 << k)
            return E("((%s and 65535) shr %d)" % (a.kx, k), "((%s and 65535) shr %d)" % (a.pas, k), 65535)
        if c == 10:
            a = self.int_expr(depth - 1)
            neg = a
            if a.kx in ("by0", "w0"):
                # the sign is an operation of Integer and Real only; a Byte or Word
                # operand is an error in Kestrix
                neg = E("(%s + 0)" % a.kx, bound=a.bound)
            return self.pick([E("(-%s)" % neg.kx, "(-%s)" % neg.pas, a.bound),
                              E("(not %s)" % a.kx, "(not Integer(%s))" % a.pas, a.bound + 1),
                              E("AbsInt(%s)" % a.kx, "Abs(%s)" % a.pas, a.bound)])
        if c == 11:
            s = self.str_expr(depth - 1)
            return self.pick([E("length(%s)" % s.kx, "length(%s)" % s.pas, s.bound),
                              self.pos_expr(s, depth)])
        if c == 12:
            ch = self.char_expr(depth - 1)
            return E("Ord(%s)" % ch.kx, "Ord(%s)" % ch.pas, 255)
        if c == 13:
            x = self.real_expr(depth - 1)
            f = self.pick(["Round", "Trunc"])
            x = self.fit_real(x)
            return E("%s(%s)" % (f, x.kx), "%s(%s)" % (f, x.pas), int(x.bound) + 1)
        if c == 14:
            a, b = self.int_expr(depth - 1), self.int_expr(depth - 1)
            f = self.pick([("MaxInt", "Max"), ("MinInt", "Min")])
            return E("%s(%s, %s)" % (f[0], a.kx, b.kx), "%s(Integer(%s), Integer(%s))" % (f[1], a.pas, b.pas),
                     max(a.bound, b.bound))
        call = self.call_expr("int", depth)
        if call:
            return call
        return self.int_leaf()

    def pos_expr(self, s, depth):
        sub = self.str_expr(depth - 1) if self.chance(0.5) else self.str_lit(1, 2)
        return E("Pos(%s, %s)" % (sub.kx, s.kx), "SPos(%s, %s)" % (sub.pas, s.pas), s.bound)

    # ---- reals ------------------------------------------------------------
    def real_leaf(self):
        c = self.r.randrange(6)
        reals = self.vars_of("real")
        if c < 2 or not reals:
            q = self.r.randint(-400, 400)
            v = q / 4
            t = "%.2f" % v
            return E(t if v >= 0 else "(%s)" % t, bound=abs(v))
        if c < 4:
            return E(self.pick(reals), bound=RB)
        if c == 4:
            i = self.index(1, 4)
            return E("RA[%s]" % i.kx, "RA[%s]" % i.pas, RB)
        return E("%s.r" % self.pick(self.records()), bound=RB)

    def real_expr(self, depth=3):
        if depth <= 0 or self.chance(0.3):
            return self.real_leaf()
        c = self.r.randrange(10)
        if c < 4:
            a = self.real_expr(depth - 1)
            b = self.real_expr(depth - 1) if self.chance(0.7) else self.int_expr(depth - 1)
            op = self.pick(["+", "-", "*"])
            if op == "*" and a.bound * b.bound > 1e12:
                op = "+"
            bound = a.bound * b.bound if op == "*" else a.bound + b.bound
            if self.chance(0.5):
                a, b = b, a
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas), bound)
        if c < 6:
            a = self.real_expr(depth - 1) if self.chance(0.6) else self.int_expr(depth - 1)
            x = self.int_expr(depth - 1)
            if x.bound > LIMIT // 2:
                x = par(self.reduce(x))
            return E("(%s / ((%s) mod 7 + 8))" % (a.kx, x.kx), "(%s / ((%s) mod 7 + 8))" % (a.pas, x.pas), a.bound / 2)
        if c == 6:
            a = self.real_expr(depth - 1)
            return self.pick([E("(-%s)" % a.kx, "(-%s)" % a.pas, a.bound),
                              E("Abs(%s)" % a.kx, "Abs(%s)" % a.pas, a.bound),
                              E("Int(%s)" % a.kx, "Int(%s)" % a.pas, a.bound),
                              E("Sqrt(Abs(%s))" % a.kx, "Sqrt(Abs(%s))" % a.pas, a.bound ** 0.5 + 1)])
        if c == 7:
            a = self.int_expr(depth - 1)
            b = self.int_expr(depth - 1)
            if b.bound > LIMIT // 2:
                b = par(self.reduce(b))
            return E("(%s / ((%s) mod 5 + 6))" % (a.kx, b.kx), "(%s / ((%s) mod 5 + 6))" % (a.pas, b.pas), a.bound / 2)
        call = self.call_expr("real", depth)
        return call or self.real_leaf()

    # ---- strings and chars ------------------------------------------------
    def str_lit(self, lo=0, hi=5):
        n = self.r.randint(lo, hi)
        t = "".join(self.pick(LETTERS) for _ in range(n))
        return E("'%s'" % t, bound=n)

    def str_leaf(self):
        c = self.r.randrange(6)
        strs = self.vars_of("str")
        mixed = self.vars_of("mstr")
        if c < 2 or not strs:
            return self.str_lit()
        if c < 4:
            return E(self.pick(strs), bound=SMAX)
        if c == 4 and mixed:
            return E(self.pick(mixed), bound=SMAX, upper=True)
        i = self.index(1, 3)
        return E("SA[%s]" % i.kx, "SA[%s]" % i.pas, SMAX)

    def str_expr(self, depth=2):
        if depth <= 0 or self.chance(0.35):
            return self.str_leaf()
        c = self.r.randrange(12)
        if c < 3:
            a, b = self.str_expr(depth - 1), self.str_expr(depth - 1)
            if self.chance(0.3):
                b = self.char_expr(depth - 1)
                b = E(b.kx, b.pas, 1)
            return E("%s + %s" % (a.kx, b.kx), "%s + %s" % (a.pas, b.pas), a.bound + b.bound, a.upper or b.upper)
        if c < 5:
            s = self.str_expr(depth - 1)
            i = E(str(self.r.randint(-2, 8))) if self.chance(0.6) else self.small_int(depth)
            n = E(str(self.r.randint(-2, 8))) if self.chance(0.6) else self.small_int(depth)
            # Free Pascal folds Copy of a literal at compile time with other rules
            # for a start below 1 than its run-time Copy; SId keeps it at run time.
            sp = "SId(%s)" % s.pas if s.pas.startswith("'") else s.pas
            return E("Copy(%s, %s, %s)" % (s.kx, i.kx, n.kx), "Copy(%s, %s, %s)" % (sp, i.pas, n.pas), s.bound, s.upper)
        if c == 5:
            e = self.int_expr(depth)
            if self.chance(0.5):
                return E("IntToStr(%s)" % e.kx, "IntToStr(%s)" % e.pas, 12)
            return E("str(%s)" % e.kx, "IntToStr(%s)" % e.pas, 12)
        if c == 6:
            s = self.str_expr(depth - 1)
            if self.chance(0.5):
                return E("UpperCase(%s)" % s.kx, "UpperCase(%s)" % s.pas, s.bound, True)
            return E("LowerCase(%s)" % s.kx, "LowerCase(%s)" % s.pas, s.bound, False)
        if c == 7:
            ch = self.char_expr(depth - 1)
            n = self.r.randint(-1, 4)
            return E("StringOfChar(%s, %d)" % (ch.kx, n), "StringOfChar(%s, %d)" % (ch.pas, n), max(n, 0))
        if c == 8:
            ch = self.char_expr(depth - 1)
            return E("UpCase(%s) + ''" % ch.kx, "UpCase(%s) + ''" % ch.pas, 1, True)
        if c == 9:
            s = self.str_expr(depth - 1)
            f = self.pick(["LeftStr", "RightStr"])
            n = self.r.randint(-1, 6)
            return E("%s(%s, %d)" % (f, s.kx, n), "%s(%s, %d)" % (f, s.pas, n), s.bound, s.upper)
        if c == 10:
            s = self.str_expr(depth - 1)
            return E("ReverseString(%s)" % s.kx, "ReverseString(%s)" % s.pas, s.bound, s.upper)
        call = self.call_expr("str", depth)
        return call or self.str_leaf()

    def small_int(self, depth):
        e = self.int_expr(max(depth - 1, 0))
        if e.bound > LIMIT // 2:
            e = par(self.reduce(e))
        return E("(%s) mod 9" % e.kx, "(%s) mod 9" % e.pas, 8)

    def char_expr(self, depth=1):
        c = self.r.randrange(6)
        chars = self.vars_of("char")
        if c < 2 or not chars:
            return E("'%s'" % self.pick(LETTERS), bound=1)
        if c < 4:
            return E(self.pick(chars), bound=1)
        if c == 4:
            return E("%s.c" % self.pick(self.records()), bound=1)
        e = self.int_expr(max(depth - 1, 0))
        if e.bound > LIMIT // 2:
            e = par(self.reduce(e))
        return E("Chr(Ord('a') + ((%s) mod 26 + 26) mod 26)" % e.kx, "Chr(Ord('a') + ((%s) mod 26 + 26) mod 26)" % e.pas, 1)

    # ---- booleans ---------------------------------------------------------
    def cmp_op(self):
        return self.pick(["<", "<=", "=", "<>", ">", ">="])

    def bool_expr(self, depth=2):
        c = self.r.randrange(12)
        if depth <= 0 or c < 3:
            a, b = self.int_expr(1), self.int_expr(1)
            op = self.cmp_op()
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas))
        if c == 3:
            a, b = self.real_expr(1), self.real_expr(1)
            op = self.cmp_op()
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas))
        if c == 4:
            a, b = self.str_expr(1), self.str_expr(1)
            op = self.cmp_op()
            if a.upper or b.upper:
                a = E("LowerCase(%s)" % a.kx, "LowerCase(%s)" % a.pas)
                b = E("LowerCase(%s)" % b.kx, "LowerCase(%s)" % b.pas)
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas))
        if c == 5:
            a, b = self.char_expr(1), self.char_expr(1)
            op = self.cmp_op()
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas))
        if c < 8:
            a, b = self.bool_expr(depth - 1), self.bool_expr(depth - 1)
            op = self.pick(["and", "or", "xor", "=", "<>", "<", ">"])
            return E("(%s %s %s)" % (a.kx, op, b.kx), "(%s %s %s)" % (a.pas, op, b.pas))
        if c == 8:
            a = self.bool_expr(depth - 1)
            return E("(not %s)" % a.kx, "(not %s)" % a.pas)
        if c == 9:
            e = self.int_expr(1)
            return E("Odd(%s)" % e.kx, "Odd(%s)" % e.pas)
        bools = self.vars_of("bool")
        if bools and self.chance(0.6):
            return E(self.pick(bools))
        return E("%s.f" % self.pick(self.records()))

    # ---- calls of generated functions -------------------------------------
    def call_expr(self, kind, depth):
        cands = [f for f in self.funcs if f[1] == kind]
        if not cands or depth <= 0:
            return None
        name, _, params = self.pick(cands)
        args = self.args_for(params, depth)
        if args is None:
            return None
        bound = {"int": VB, "real": RB, "str": SMAX}[kind]
        return E("%s(%s)" % (name, ", ".join(a.kx for a in args)),
                 "%s(%s)" % (name, ", ".join(a.pas for a in args)), bound)

    def args_for(self, params, depth):
        args = []
        for mode, kind in params:
            if mode == "var":
                cands = self.vars_of(kind, writable=True)
                if not cands:
                    return None
                args.append(E(self.pick(cands)))
            elif kind == "int":
                args.append(self.int_expr(depth - 1))
            elif kind == "real":
                args.append(self.real_expr(depth - 1))
            elif kind == "str":
                args.append(self.str_expr(depth - 1))
            elif kind == "arr":
                args.append(E(self.pick(["A", "B"])))
            elif kind == "oarr":
                if self.chance(0.5):
                    args.append(E(self.pick(["A", "B"])))
                else:
                    n = self.r.randint(1, 4)
                    vals = [str(self.r.randint(-50, 50)) for _ in range(n)]
                    args.append(E("[%s]" % ", ".join(vals)))
            elif kind == "rec":
                args.append(E(self.pick(self.records())))
            elif kind == "char":
                args.append(self.char_expr(depth - 1))
            elif kind == "bool":
                args.append(self.bool_expr(max(depth - 1, 0)))
        return args

    # ---- statements -------------------------------------------------------
    def print_stmt(self, what=None):
        self.line_no += 1
        tag = "'%d '" % self.line_no
        kind = what or self.pick(["int", "int", "real", "str", "bool", "char"])
        if kind == "int":
            e = self.int_expr(2)
            body = E("IntToStr(%s)" % e.kx, "IntToStr(%s)" % e.pas)
        elif kind == "real":
            e = self.real_expr(2)
            if e.bound > 5e6:
                e = E("(%s) / %d" % (e.kx, 1 << int(e.bound / 5e6).bit_length()),
                      "(%s) / %d" % (e.pas, 1 << int(e.bound / 5e6).bit_length()))
            body = E("IntToStr(Round((%s) * 256))" % e.kx, "IntToStr(Round((%s) * 256))" % e.pas)
        elif kind == "str":
            e = self.str_expr(2)
            body = E("'[' + %s + ']'" % e.kx, "'[' + %s + ']'" % e.pas)
        elif kind == "char":
            e = self.char_expr(2)
            body = E(e.kx, e.pas)
        else:
            e = self.bool_expr(2)
            body = E("B2S(%s)" % e.kx, "B2S(%s)" % e.pas)
        self.emit("WriteLn(%s + %s);" % (tag, body.kx), "WriteLn(%s + %s);" % (tag, body.pas))

    def as_int(self, e):
        """The amount of inc, dec, += and -= must be an Integer, not a Byte or Word."""
        if e.kx in ("by0", "w0"):
            return E("(%s + 0)" % e.kx, bound=e.bound)
        return e

    def fit_int(self, e):
        if e.bound > VB:
            return E("(%s) mod %d" % (e.kx, VB), "(%s) mod %d" % (e.pas, VB), VB - 1)
        return e

    def fit_real(self, e):
        if e.bound > RB:
            k = 1 << int(e.bound / RB).bit_length()
            return E("(%s) / %d" % (e.kx, k), "(%s) / %d" % (e.pas, k), e.bound / k)
        return e

    def fit_str(self, e):
        if e.bound > SMAX:
            return E("Copy(%s, 1, %d)" % (e.kx, SMAX), "Copy(%s, 1, %d)" % (e.pas, SMAX), SMAX, e.upper)
        return e

    def assign(self):
        c = self.r.randrange(12)
        if c < 4:
            cands = self.vars_of("int", writable=True)
            if cands:
                v = self.pick(cands)
                e = self.fit_int(self.int_expr())
                self.emit("%s := %s;" % (v, e.kx), "%s := %s;" % (v, e.pas))
                return
        if self.pure:
            c = self.pick([0, 7, 8, 9, 10])
        if c == 4:
            i = self.index(1, 8)
            e = self.fit_int(self.int_expr())
            arr = self.pick(["A", "B"])
            self.emit("%s[%s] := %s;" % (arr, i.kx, e.kx), "%s[%s] := %s;" % (arr, i.pas, e.pas))
            return
        if c == 5:
            i, j = self.index(0, 2), self.index(1, 3)
            e = self.fit_int(self.int_expr())
            self.emit("M[%s, %s] := %s;" % (i.kx, j.kx, e.kx), "M[%s, %s] := %s;" % (i.pas, j.pas, e.pas))
            return
        if c == 6:
            recs = self.records(writable=True)
            if not recs:
                return
            rec = self.pick(recs)
            f = self.pick(["a", "b", "r", "c", "f"])
            e = {"a": lambda: self.fit_int(self.int_expr()), "b": lambda: self.fit_int(self.int_expr()),
                 "r": lambda: self.fit_real(self.real_expr()), "c": lambda: self.char_expr(),
                 "f": lambda: self.bool_expr()}[f]()
            self.emit("%s.%s := %s;" % (rec, f, e.kx), "%s.%s := %s;" % (rec, f, e.pas))
            return
        if c == 7:
            cands = self.vars_of("real", writable=True)
            if cands:
                e = self.fit_real(self.real_expr())
                v = self.pick(cands)
                self.emit("%s := %s;" % (v, e.kx), "%s := %s;" % (v, e.pas))
                return
        if c == 8:
            e = self.fit_str(self.str_expr())
            # mixed-case values go only into the variables compared through LowerCase
            cands = self.vars_of("mstr", writable=True)
            if not e.upper:
                cands += self.vars_of("str", writable=True)
            if not e.upper and not self.pure and self.chance(0.3):
                i = self.index(1, 3)
                self.emit("SA[%s] := %s;" % (i.kx, e.kx), "SA[%s] := %s;" % (i.pas, e.pas))
                return
            if cands:
                v = self.pick(cands)
                self.emit("%s := %s;" % (v, e.kx), "%s := %s;" % (v, e.pas))
                return
        if c == 9:
            cands = self.vars_of("bool", writable=True)
            if cands:
                e = self.bool_expr()
                v = self.pick(cands)
                self.emit("%s := %s;" % (v, e.kx), "%s := %s;" % (v, e.pas))
                return
        if c == 10:
            cands = self.vars_of("char", writable=True)
            if cands:
                e = self.char_expr(2)
                v = self.pick(cands)
                self.emit("%s := %s;" % (v, e.kx), "%s := %s;" % (v, e.pas))
                return
        if self.pure:
            return
        if self.chance(0.3):
            e = self.int_expr()
            if e.bound > LIMIT // 2:
                e = par(self.reduce(e))
            v, mask = self.pick([("by0", 255), ("w0", 65535)])
            self.emit("%s := (%s) and %d;" % (v, e.kx, mask), "%s := (%s) and %d;" % (v, e.pas, mask))
            return
        i = self.index(1, 4)
        e = self.fit_real(self.real_expr())
        self.emit("RA[%s] := %s;" % (i.kx, e.kx), "RA[%s] := %s;" % (i.pas, e.pas))

    def string_edit(self):
        cands = self.vars_of("str", writable=True)
        if not cands:
            return self.assign()
        v = self.pick(cands)
        c = self.r.randrange(4)
        ix = "ix" if self.in_func is None else "lix"
        if c == 0:
            k = self.small_int(2)
            ch = self.char_expr(1)
            self.emit("%s := %s;" % (ix, k.kx), "%s := %s;" % (ix, k.pas))
            self.emit("if (%s >= 1) and (%s <= length(%s)) then %s[%s] := %s;" % (ix, ix, v, v, ix, ch.kx),
                      "if (%s >= 1) and (%s <= length(%s)) then %s[%s] := %s;" % (ix, ix, v, v, ix, ch.pas))
        elif c == 1:
            k = self.small_int(2)
            chars = self.vars_of("char", writable=True)
            if not chars:
                return
            cv = self.pick(chars)
            self.emit("%s := %s;" % (ix, k.kx), "%s := %s;" % (ix, k.pas))
            self.emit("if (%s >= 1) and (%s <= length(%s)) then %s := %s[%s];" % (ix, ix, v, cv, v, ix),
                      "if (%s >= 1) and (%s <= length(%s)) then %s := %s[%s];" % (ix, ix, v, cv, v, ix))
        elif c == 2:
            i, n = self.r.randint(-1, 7), self.r.randint(-1, 5)
            self.emit("Delete(%s, %d, %d);" % (v, i, n))
        else:
            s = self.str_lit(0, 3)
            i = self.r.randint(-1, 8)
            self.emit("Insert(%s, %s, %d);" % (s.kx, v, i))
            self.emit("%s := Copy(%s, 1, %d);" % (v, v, SMAX))

    def incdec(self):
        cands = self.vars_of("int", writable=True)
        if not cands:
            return self.assign()
        v = self.pick(cands)
        c = self.r.randrange(5)
        if c == 0:
            self.emit("%s++;" % v, "inc(%s);" % v)
        elif c == 1:
            self.emit("%s--;" % v, "dec(%s);" % v)
        elif c == 2:
            e = self.as_int(self.fit_int(self.int_expr(2)))
            self.emit("%s += %s;" % (v, e.kx), "%s += %s;" % (v, e.pas))
        elif c == 3:
            e = self.as_int(self.fit_int(self.int_expr(2)))
            self.emit("dec(%s, %s);" % (v, e.kx), "dec(%s, %s);" % (v, e.pas))
        else:
            self.emit("inc(%s, %d);" % (v, self.r.randint(-5, 5)))
        self.emit("%s := %s mod %d;" % (v, v, VB))

    def block(self, n):
        for _ in range(n):
            self.statement()

    def begin_block(self, head_kx, head_pas=None, n=None):
        self.emit(head_kx + " begin", (head_kx if head_pas is None else head_pas) + " begin")
        self.indent += 1
        self.block(n if n is not None else self.r.randint(1, 3))
        self.indent -= 1

    def statement(self):
        self.budget -= 1
        if self.budget <= 0:
            return self.assign() if self.pure else self.print_stmt()
        c = self.r.randrange(20)
        if c < 4:
            return self.assign()
        if c < 7:
            return self.assign() if self.pure else self.print_stmt()
        if c == 7:
            return self.string_edit()
        if c == 8:
            return self.incdec()
        if c == 9:
            b = self.bool_expr()
            self.begin_block("if %s then" % b.kx, "if %s then" % b.pas)
            if self.chance(0.5):
                self.emit("end else begin")
                self.indent += 1
                self.block(self.r.randint(1, 2))
                self.indent -= 1
            self.emit("end;")
            return
        if c < 12 and self.loop_depth < 2:
            return self.for_loop()
        if c == 12 and self.loop_depth < 2:
            return self.while_loop()
        if c == 13 and self.loop_depth < 2:
            return self.repeat_loop()
        if c == 14:
            return self.case_stmt()
        if c == 15 and self.loop_depth > 0:
            b = self.bool_expr(1)
            kw = self.pick(["break", "continue"])
            self.emit("if %s then %s;" % (b.kx, kw), "if %s then %s;" % (b.pas, kw))
            return
        if c == 16 and not self.pure:
            return self.call_stmt()
        if c == 17 and not self.pure:
            src, dst = self.pick([("R0", "R1"), ("R1", "R0"), ("A", "B"), ("B", "A")])
            self.emit("%s := %s;" % (dst, src))
            return
        if c == 19 and not self.pure and self.try_depth < 2:
            return self.try_stmt()
        if c == 18 and self.in_func == "proc" and not self.try_depth:
            b = self.bool_expr(1)
            self.emit("if %s then exit;" % b.kx, "if %s then exit;" % b.pas)
            return
        return self.assign()

    def try_stmt(self):
        """try..except around statements that may raise, with an inner
        try..finally now and then.  No break, continue or exit leaves a try
        block: Kestrix jumps out without running the finally part."""
        saved = self.loop_depth
        self.loop_depth = 0
        self.try_depth += 1
        self.line_no += 1
        tag = self.line_no
        self.emit("try")
        self.indent += 1
        inner = self.chance(0.5)
        if inner:
            self.emit("try")
            self.indent += 1
        self.block(self.r.randint(0, 2))
        b = self.bool_expr(1)
        self.emit("if %s then raise 'e%d';" % (b.kx, tag), "if %s then raise Exception.Create('e%d');" % (b.pas, tag))
        self.block(self.r.randint(0, 2))
        if inner:
            self.indent -= 1
            self.emit("finally")
            self.indent += 1
            self.emit("WriteLn('%d finally');" % tag)
            self.block(self.r.randint(0, 1))
            self.indent -= 1
            self.emit("end;")
        self.indent -= 1
        self.emit("except")
        self.indent += 1
        self.emit("WriteLn('%d caught');" % tag)
        self.block(self.r.randint(0, 2))
        self.indent -= 1
        self.emit("end;")
        self.try_depth -= 1
        self.loop_depth = saved

    def take_counter(self):
        free = [n for n, k in sorted(self.scope.vars.items()) if k == "ctr" and n not in self.all_locked()]
        return free[0] if free else None

    def for_loop(self):
        v = self.take_counter()
        if not v:
            return self.assign()
        lo = self.r.randint(-3, 4)
        hi = lo + self.r.randint(-1, 6)
        if self.chance(0.3):
            e = self.int_expr(1)
            if e.bound > LIMIT // 2:
                e = par(self.reduce(e))
            bound = E("(%s) mod 5" % e.kx, "(%s) mod 5" % e.pas)
        else:
            bound = E(str(hi) if hi >= 0 else "(%d)" % hi)
        down = self.chance(0.3)
        self.scope.locked.add(v)
        self.loop_depth += 1
        head = "for %s := %s %s %s do" % (v, lo if not down else bound.kx, "downto" if down else "to",
                                          bound.kx if not down else lo)
        headp = "for %s := %s %s %s do" % (v, lo if not down else bound.pas, "downto" if down else "to",
                                           bound.pas if not down else lo)
        self.emit(head + " begin", headp + " begin")
        self.indent += 1
        if not self.pure:
            self.line_no += 1
            self.emit("WriteLn('%d ' + IntToStr(%s));" % (self.line_no, v))
        self.block(self.r.randint(1, 3))
        self.indent -= 1
        self.emit("end;")
        self.loop_depth -= 1
        self.scope.locked.discard(v)

    def while_loop(self):
        v = self.take_counter()
        if not v:
            return self.assign()
        self.scope.locked.add(v)
        n = self.r.randint(0, 6)
        b = self.bool_expr(1)
        self.emit("%s := 0;" % v)
        self.loop_depth += 1
        self.emit("while (%s < %d) and (%s or (%s < 3)) do begin" % (v, n, b.kx, v),
                  "while (%s < %d) and (%s or (%s < 3)) do begin" % (v, n, b.pas, v))
        self.indent += 1
        self.emit("%s := %s + 1;" % (v, v))
        self.block(self.r.randint(1, 3))
        self.indent -= 1
        self.emit("end;")
        self.loop_depth -= 1
        self.scope.locked.discard(v)

    def repeat_loop(self):
        v = self.take_counter()
        if not v:
            return self.assign()
        self.scope.locked.add(v)
        n = self.r.randint(1, 5)
        b = self.bool_expr(1)
        self.emit("%s := 0;" % v)
        self.loop_depth += 1
        self.emit("repeat")
        self.indent += 1
        self.emit("%s := %s + 1;" % (v, v))
        self.block(self.r.randint(1, 3))
        self.indent -= 1
        self.emit("until (%s >= %d) or (%s and (%s > 1));" % (v, n, b.kx, v),
                  "until (%s >= %d) or (%s and (%s > 1));" % (v, n, b.pas, v))
        self.loop_depth -= 1
        self.scope.locked.discard(v)

    def case_stmt(self):
        if self.chance(0.3):
            sel = self.char_expr(1)
            pool = list("abcdefghij0123")
            labels = []
            self.r.shuffle(pool)
            for ch in pool[: self.r.randint(1, 4)]:
                labels.append("'%s'" % ch)
            branches = [[l] for l in labels]
        else:
            e = self.int_expr(1)
            if e.bound > LIMIT // 2:
                e = par(self.reduce(e))
            sel = E("(%s) mod 10" % e.kx, "(%s) mod 10" % e.pas)
            points = sorted(self.r.sample(range(-9, 10), self.r.randint(2, 7)))
            branches, i = [], 0
            while i < len(points):
                if i + 1 < len(points) and self.chance(0.4):
                    branches.append(["%d..%d" % (points[i], points[i + 1])])
                    i += 2
                else:
                    branches.append([str(points[i])])
                    i += 1
            # several labels per branch now and then
            merged = []
            for br in branches:
                if merged and self.chance(0.3):
                    merged[-1] += br
                else:
                    merged.append(br)
            branches = merged
        self.emit("case %s of" % sel.kx, "case %s of" % sel.pas)
        self.indent += 1
        for br in branches:
            self.emit("%s: begin" % ", ".join(br))
            self.indent += 1
            self.block(self.r.randint(1, 2))
            self.indent -= 1
            self.emit("end;")
        if self.chance(0.6):
            self.emit("else begin")
            self.indent += 1
            self.block(1)
            self.indent -= 1
            self.emit("end;")
        self.indent -= 1
        self.emit("end;")

    def call_stmt(self):
        procs = [f for f in self.funcs if f[1] == "proc"]
        if procs and self.chance(0.7):
            name, _, params = self.pick(procs)
            args = self.args_for(params, 2)
            if args is not None:
                self.emit("%s(%s);" % (name, ", ".join(a.kx for a in args)),
                          "%s(%s);" % (name, ", ".join(a.pas for a in args)))
                return
        kind = self.pick(["int", "real", "str"])
        e = self.call_expr(kind, 2)
        if e:
            self.line_no += 1
            if kind == "int":
                self.emit("WriteLn('%d ' + IntToStr(%s));" % (self.line_no, e.kx),
                          "WriteLn('%d ' + IntToStr(%s));" % (self.line_no, e.pas))
            elif kind == "real":
                self.emit("WriteLn('%d ' + IntToStr(Round((%s) / 16)));" % (self.line_no, e.kx),
                          "WriteLn('%d ' + IntToStr(Round((%s) / 16)));" % (self.line_no, e.pas))
            else:
                self.emit("WriteLn('%d ' + %s);" % (self.line_no, e.kx), "WriteLn('%d ' + %s);" % (self.line_no, e.pas))
            return
        self.assign()

    # ---- procedures and functions -----------------------------------------
    def routine(self, idx):
        kind = self.pick(["proc", "proc", "int", "real", "str"])
        name = "Fn%d" % idx if kind != "proc" else "Proc%d" % idx
        params = []
        names = []
        for k in range(self.r.randint(0, 4)):
            pk = self.pick(["int", "int", "real", "str", "arr", "rec", "char", "bool", "oarr"])
            mode = "var" if pk == "arr" or self.chance(0.4) else ""
            if pk == "oarr":
                mode = "const"
            if pk in ("arr", "rec") and (self.chance(0.5) or kind != "proc"):
                mode = "const"
            if pk == "rec" and mode == "":
                mode = "var"
            if kind != "proc" and mode == "var":
                mode = ""
            params.append((mode, pk))
            names.append("q%d" % k)
        ty = {"int": "Integer", "real": "Real", "str": "string", "arr": "TArr", "rec": "TRec",
              "char": "Char", "bool": "Boolean", "oarr": "array of Integer"}
        plist = "; ".join("%s%s: %s" % (m + " " if m else "", n, ty[k]) for (m, k), n in zip(params, names))
        head = ("procedure %s" % name) if kind == "proc" else ("function %s" % name)
        head += "(%s)" % plist if params else ""
        if kind != "proc":
            head += ": " + ty[kind]
        self.kx.append(head + ";")
        self.pas.append(head + ";")
        self.scope = Scope(self.globals)
        for (mode, k), n in zip(params, names):
            if k in ("arr", "oarr"):
                continue
            if k == "rec":
                self.scope.vars[n] = "rec" if mode == "var" else "crec"
                continue
            if mode == "var" or mode == "":
                self.scope.vars[n] = k
        # locals
        local_kinds = {"li0": "int", "li1": "int", "lr0": "real", "ls0": "str", "lc0": "ctr", "lc1": "ctr"}
        self.kx.append("var li0, li1, lc0, lc1, lix: Integer; lr0: Real; ls0: string;")
        self.pas.append("var li0, li1, lc0, lc1, lix: Integer; lr0: Real; ls0: string;")
        self.emit_begin()
        self.emit("li0 := %d; li1 := %d; lr0 := %s; ls0 := '%s';" % (
            self.r.randint(-9, 9), self.r.randint(0, 99), "1.5", self.pick(["", "ab", "xyz"])))
        if kind != "proc":
            init = {"int": "0", "real": "0.0", "str": "''"}[kind]
            self.emit("Result := %s;" % init)
        self.scope.vars.update(local_kinds)
        self.in_func = "proc"
        self.pure = kind != "proc"
        self.arr_params = [(n, m) for (m, k), n in zip(params, names) if k == "arr"]
        recursive = kind == "int" and params and params[0] == ("", "int") and self.chance(0.6)
        if recursive:
            self.scope.locked.add("q0")   # the depth: read, never changed
            del self.scope.vars["q0"]
        self.budget = self.r.randint(3, 8)
        self.block(self.r.randint(2, 5))
        for n in [n for (m, k), n in zip(params, names) if k == "oarr"]:
            self.emit("for lc0 := 0 to high(%s) do li0 := (li0 * 3 + %s[lc0]) mod %d;" % (n, n, VB))
            self.emit("li1 := (li1 + %s[high(%s)] - %s[0]) mod %d;" % (n, n, n, VB))
        for n, m in self.arr_params:
            self.emit("li0 := (li0 + %s[%d]) mod %d;" % (n, self.r.randint(1, 8), VB))
            if m == "var":
                self.emit("%s[%d] := li1;" % (n, self.r.randint(1, 8)))
        if kind == "int":
            e = self.fit_int(self.int_expr())
            self.emit("Result := %s;" % e.kx, "Result := %s;" % e.pas)
        elif kind == "real":
            e = self.fit_real(self.real_expr())
            self.emit("Result := %s;" % e.kx, "Result := %s;" % e.pas)
        elif kind == "str":
            e = self.fit_str(self.str_expr())
            if e.upper:
                e = E("LowerCase(%s)" % e.kx, "LowerCase(%s)" % e.pas, e.bound)
            self.emit("Result := %s;" % e.kx, "Result := %s;" % e.pas)
        if recursive:
            # bounded recursion
            others = self.args_for(params[1:], 1)
            if others is not None:
                args = ["q0 - 1"] + [a.kx for a in others]
                argsp = ["q0 - 1"] + [a.pas for a in others]
                self.emit("if (q0 > 0) and (q0 < 6) then Result := (Result + %s(%s)) mod %d;" % (name, ", ".join(args), VB),
                          "if (q0 > 0) and (q0 < 6) then Result := (Result + %s(%s)) mod %d;" % (name, ", ".join(argsp), VB))
        self.indent = 1
        self.kx.append("end;\n")
        self.pas.append("end;\n")
        self.scope = self.globals
        self.in_func = None
        self.pure = False
        self.funcs.append((name, kind, params))

    def emit_begin(self):
        self.kx.append("begin")
        self.pas.append("begin")
        self.indent = 1

    # ---- the program -------------------------------------------------------
    def program(self):
        r = self.r
        name = "Diff%d" % self.seed
        self.kx += ["program %s;" % name]
        self.pas += ["{$mode objfpc}{$H+}{$COPERATORS ON}", "program %s;" % name,
                     "uses SysUtils, StrUtils, Math;"]
        common = [
            "type",
            "  TRec = record a, b: Integer; r: Real; c: Char; f: Boolean; end;",
            "  TArr = array[1..8] of Integer;",
            "var",
            "  g0, g1, g2, g3: Integer;",
            "  x0, x1: Real;",
            "  s0, s1: string;",
            "  m0: string;",
            "  ch0, ch1: Char;",
            "  t0, t1: Boolean;",
            "  A, B: TArr;",
            "  M: array[0..2, 1..3] of Integer;",
            "  RA: array[1..4] of Real;",
            "  SA: array[1..3] of string;",
            "  R0, R1: TRec;",
            "  k0, k1, k2, ix: Integer;",
            "  by0: Byte;",
            "  w0: Word;",
            "",
            "function B2S(b: Boolean): string;",
            "begin",
            "  if b then Result := 'T' else Result := 'F';",
            "end;",
            "",
        ]
        self.kx += common
        self.pas += common
        self.pas += ["function SPos(const a, b: string): Integer;", "begin", "  Result := Pos(a, b);", "end;", "",
                     "function SId(const s: string): string;", "begin", "  Result := s;", "end;", ""]
        self.globals = Scope()
        self.globals.vars.update({
            "g0": "int", "g1": "int", "g2": "int", "g3": "int", "x0": "real", "x1": "real",
            "s0": "str", "s1": "str", "m0": "mstr", "ch0": "char", "ch1": "char", "t0": "bool", "t1": "bool",
            "k0": "ctr", "k1": "ctr", "k2": "ctr", "R0": "rec", "R1": "rec"})
        self.scope = self.globals
        for i in range(r.randint(1, 4)):
            self.routine(i)
        self.emit_begin()
        init = []
        for v in ("g0", "g1", "g2", "g3"):
            init.append("%s := %d;" % (v, r.randint(-100, 100)))
        init += ["x0 := %.2f;" % (r.randint(-40, 40) / 4), "x1 := %.2f;" % (r.randint(-40, 40) / 4),
                 "s0 := '%s';" % "".join(r.choice(LETTERS) for _ in range(r.randint(0, 6))),
                 "s1 := '%s';" % "".join(r.choice(LETTERS) for _ in range(r.randint(0, 6))),
                 "m0 := 'Mixed'; by0 := %d; w0 := %d;" % (r.randint(0, 255), r.randint(0, 65535)), "ch0 := 'q';", "ch1 := '7';", "t0 := True;", "t1 := False;",
                 "R0.a := 1; R0.b := 2; R0.r := 0.5; R0.c := 'r'; R0.f := False;",
                 "R1 := R0; R1.a := 7;",
                 "for k0 := 1 to 8 do begin A[k0] := k0 * (%d); B[k0] := %d - k0; end;" % (r.randint(-9, 9), r.randint(0, 9)),
                 "for k0 := 0 to 2 do for k1 := 1 to 3 do M[k0, k1] := k0 * 3 + k1;",
                 "for k0 := 1 to 4 do RA[k0] := k0 / 4;",
                 "SA[1] := 'one'; SA[2] := ''; SA[3] := 'x3';"]
        for line in init:
            self.emit(line)
        self.budget = r.randint(25, 45)
        while self.budget > 0:
            self.statement()
        # final state
        self.emit("WriteLn('end ' + IntToStr(g0) + ' ' + IntToStr(g1) + ' ' + IntToStr(g2) + ' ' + IntToStr(g3));")
        self.emit("WriteLn('end [' + s0 + '] [' + s1 + '] [' + m0 + '] ' + ch0 + ch1 + B2S(t0) + B2S(t1));")
        self.emit("WriteLn('end ' + IntToStr(Round(x0 * 256)) + ' ' + IntToStr(Round(x1 * 256)));")
        self.emit("for k0 := 1 to 8 do WriteLn('A ' + IntToStr(A[k0]) + ' ' + IntToStr(B[k0]));")
        self.emit("WriteLn('R ' + IntToStr(R0.a) + ' ' + IntToStr(R1.b) + ' ' + R0.c + R1.c + B2S(R1.f));")
        self.emit("WriteLn('W ' + IntToStr(by0) + ' ' + IntToStr(w0));")
        self.kx.append("end.")
        self.pas.append("end.")
        return "\n".join(self.kx) + "\n", "\n".join(self.pas) + "\n"


def generate(seed):
    return Gen(seed).program()
