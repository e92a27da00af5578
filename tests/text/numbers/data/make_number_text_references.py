#!/usr/bin/env python3
"""Writes number_text_references.inc: Str of doubles and Val of texts as
Python computes them (its %e, %f and float() are correctly rounded, like the
C library's), for values at the edges of the forms and random ones.

Run from this folder: python3 make_number_text_references.py"""
import math
import random
import struct


def str_of(value):
    """Str: seven significant digits, fixed form from 0.00001 to 1000000."""
    if value == 0:
        value = 0.0
    a = abs(value)
    if (0.00001 <= a <= 1000000) or a == 0:
        count = 0
        while a >= 1:
            a /= 10
            count += 1
        decimals = max(7 - count, 0)
        text = '%.*f' % (decimals, value)
        if decimals > 0 and '.' in text:
            text = text.rstrip('0').rstrip('.')
    else:
        text = '%.*e' % (6, value)
        text = text.replace('e+0', 'e+', 1)
    if text.startswith('-') and set(text[1:]) <= set('0.'):
        text = text[1:]
    return text


def bits(value):
    return struct.unpack('<Q', struct.pack('<d', value))[0]


def main():
    rng = random.Random(20261215)
    values = [0.0, 1e-5, 1e6, 999999.95, 999999.94, 0.000009999995, 0.00001000000001,
              5e-324, 1.7976931348623157e308, 2.5, 0.15, 1234.56785, 99.99999995]
    for k in range(-6, 8):
        p = 10.0 ** k
        values += [p, math.nextafter(p, 0), math.nextafter(p, math.inf)]
    values += [rng.choice((-1, 1)) * 10 ** rng.uniform(-9, 9) for _ in range(300)]
    values += [struct.unpack('<d', struct.pack('<Q', rng.getrandbits(64)))[0] for _ in range(100)]
    values = [v for v in values if math.isfinite(v)]

    texts = ['-0.5e-3', '  +12.5e+2xyz', '1e309', '-1e-400', '4.9406564584124654e-324',
             '2.2250738585072009e-308', '0.1e1.5', '00012', '123456789012345678901234567890',
             '9007199254740993', '1.00000000000000011102230246251565404236316680908203125']
    for _ in range(200):
        digits = ''.join(rng.choice('0123456789') for _ in range(rng.randint(1, 20)))
        point = rng.randint(0, len(digits))
        text = digits[:point] + '.' + digits[point:]
        if rng.random() < 0.5:
            text += 'e%d' % rng.randint(-330, 310)
        if rng.random() < 0.3:
            text = '-' + text
        texts.append(text)

    with open('number_text_references.inc', 'w') as out:
        out.write('// Made by make_number_text_references.py: do not edit.\n')
        out.write('static StrReference const kStrReferences[] = {\n')
        for v in values:
            out.write('    { 0x%016xull, "%s" },\n' % (bits(v), str_of(v)))
        out.write('};\n')
        out.write('static ValReference const kValReferences[] = {\n')
        for t in texts:
            prefix = t.strip()
            # The leading decimal number: Python reads only whole texts, so
            # the garbage after it is cut here.
            for end in range(len(prefix), 0, -1):
                try:
                    value = float(prefix[:end])
                    break
                except ValueError:
                    continue
            else:
                value = 0.0
            out.write('    { "%s", 0x%016xull },\n' % (t, bits(value)))
        out.write('};\n')


main()
