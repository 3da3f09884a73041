# Sorting an array: quicksort of 200,000 pseudo-random integers, then a
# check of the order and a checksum.
import sys

N = 200000
a = [0] * (N + 1)


def quicksort(lo, hi):
    while lo < hi:
        i, j = lo, hi
        pivot = a[(lo + hi) // 2]
        while i <= j:
            while a[i] < pivot:
                i += 1
            while a[j] > pivot:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        if j - lo < hi - i:
            quicksort(lo, j)
            lo = i
        else:
            quicksort(i, hi)
            hi = j


def main():
    seed = 42
    for i in range(1, N + 1):
        seed = (seed * 1103 + 12345) % 1000003
        a[i] = seed
    quicksort(1, N)
    ok = all(a[i - 1] <= a[i] for i in range(2, N + 1))
    total = 0
    for i in range(1, N + 1):
        total = (total + a[i] % 1000 * (i % 1000)) % 1000000007
    print(f"sorted {total}" if ok else "not sorted")
    print(f"{a[1]} {a[N // 2]} {a[N]}")


sys.setrecursionlimit(10000)
main()
