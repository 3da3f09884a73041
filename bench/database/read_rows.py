# Reads every row of the table t (id, name, value) of the SQLite file named
# by the first argument: each field of each row.
import sqlite3
import sys

connection = sqlite3.connect(sys.argv[1])
rows = total = chars = 0
total_value = 0.0
for row_id, name, value in connection.execute("select id, name, value from t"):
    rows += 1
    total = (total + row_id) % 1000000
    chars += len(name)
    total_value += value
print(rows, total, chars, "%.2f" % total_value)
