# String building: lines of numbers joined by concatenation, measured and
# sampled character by character.
def main():
    total = check = 0
    line = ""
    for i in range(1, 60001):
        line = ""
        for j in range(1, 13):
            line = line + str(i * j) + ","
        total += len(line)
        if line[len(line) - 2] == "0":
            check += 1
    print(f"{total} {check}")
    print(line)

main()
