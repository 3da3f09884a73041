# Integer loops: nested counting loops, then a while loop (the Collatz
# sequences of every start below 100,000).
def main():
    total = 0
    for i in range(1, 3001):
        for j in range(1, 1001):
            total = (total + i * j + (i + j) % 7) % 1000003
    steps = 0
    for i in range(1, 100000):
        n = i
        while n != 1:
            if n % 2 == 0:
                n = n // 2
            else:
                n = 3 * n + 1
            steps += 1
    print(f"{total} {steps}")

main()
