# A sieve of Eratosthenes over an array of Booleans, run 30 times.
def main():
    size = 200000
    count = 0
    for _ in range(30):
        composite = [False] * (size + 1)
        count = 0
        for i in range(2, size + 1):
            if not composite[i]:
                count += 1
                j = i + i
                while j <= size:
                    composite[j] = True
                    j += i
    print(count)

main()
