import sys, time
import z3
sys.path.insert(0, __file__.rsplit('/', 1)[0])
import statement as st
alg, path, mode, tac = sys.argv[1:5]
extra = sys.argv[5:]
bits = z3.BitVec('bits', 64); exp = z3.BitVec('exp', 32)
m = st.Machine(mode)
p = [p for p in st.ALGORITHMS[alg](m).paths(bits, exp) if p.name == path][0]
value = st.from_bits(bits)
ref, rfl = st.reference(mode, value, exp)
T = {'default': None,
     'aig': z3.Then('simplify', 'fpa2bv', 'simplify', 'propagate-values', 'solve-eqs', 'bit-blast', 'aig', 'sat'),
     'bb': z3.Then('simplify', 'fpa2bv', 'simplify', 'propagate-values', 'solve-eqs', 'elim-uncnstr', 'bit-blast', 'sat'),
     'qffpbv': z3.Tactic('qffpbv'),
     }[tac]
s = z3.Solver() if T is None else T.solver()
s.add(z3.Not(z3.Or(z3.fpIsNaN(value), z3.fpIsInf(value), z3.fpIsZero(value))))
s.add(p.cond)
for e in extra:
    k, lo, hi = e.split(':')
    v = {'exp': exp, 'field': z3.Extract(62, 52, bits), 'lead': z3.ZeroExt(21, z3.Extract(62, 52, bits)) - 1023 + exp}[k]
    if k in ('exp', 'lead'): s.add(v >= int(lo), v <= int(hi))
    else: s.add(z3.UGE(v, int(lo)), z3.ULE(v, int(hi)))
s.add(z3.Not(z3.And(p.result == ref, p.flags.same_as(rfl))))
t = time.time(); r = s.check()
print(alg, path, mode, tac, extra, r, round(time.time() - t, 1), flush=True)
