# A Mandelbrot count: the points of a 480 x 360 grid that stay bounded for
# 100 iterations.
def main():
    width, height, max_iter = 480, 360, 100
    inside = 0
    for py in range(height):
        ci = py * 0.0078125 - 1.40625
        for px in range(width):
            cr = px * 0.0078125 - 2.25
            zr = zi = 0.0
            it = 0
            while it < max_iter and zr * zr + zi * zi <= 4.0:
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                it += 1
            if it == max_iter:
                inside += 1
    print(inside)

main()
