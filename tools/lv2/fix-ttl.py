#!/usr/bin/env python3
"""Mends the description JUCE 7.0.5's LV2 helper writes into Tavilon.lv2/dsp.ttl.

  usage: fix-ttl.py BUNDLE_FOLDER

- Scale points: JUCE writes the value of a discrete parameter's k-th label as k / (n - 1),
  on a 0-1 scale, while the parameter's range, default and the values the plug-in reports
  are in its own units. A host would show "Head 2" for mode 0.09. Each label gets its own
  value: minimum + k * (maximum - minimum) / (n - 1).
- Port properties: JUCE puts lv2:portProperty (enumeration, toggled) on the parameters, but
  the property belongs to ports (its domain is lv2:Port); the LV2 schemas reject it there.
- The plug-in is a doap:Project (doap:maintainer and doap:release need one) and a delay.
- The maintainer's homepage and mailbox are empty addresses, which RDF reads as the address
  of dsp.ttl itself; the maker has none to give, so they go.
- ui.ttl lists ui:noUserResize as extension data and opts:interface as a feature: the first
  is a feature only, the second extension data only (and is listed as such). Hosts ask the
  editor for both at run time whatever the file says; the wrong entries go.

Running it again on a mended bundle changes nothing. It fails if what JUCE wrote does not
look as expected, so that a JUCE update cannot pass unnoticed.
"""

import os
import re
import sys


def fail(message):
    sys.exit(f"fix-ttl.py: {message}")


def number(text):
    try:
        return float(text)
    except ValueError:
        fail(f"not a number in dsp.ttl: {text!r}")


def format_number(value):
    return str(int(value)) if value == int(value) else repr(value)


def mend_parameter(block):
    """One 'plug:ID a lv2:Parameter' statement."""
    block = re.sub(r"\n\tlv2:portProperty [^;\n]*;", "", block)
    points = list(re.finditer(r"(\n\t\trdf:value )([^ ;\n]+)( ;)", block))
    if not points:
        return block
    minimum = re.search(r"\n\tlv2:minimum ([^ ;\t\n]+)", block)
    maximum = re.search(r"\n\tlv2:maximum ([^ ;\t\n]+)", block)
    if minimum is None or maximum is None:
        fail(f"a parameter with scale points has no range:\n{block}")
    low, high = number(minimum.group(1)), number(maximum.group(1))
    if len(points) < 2:
        fail(f"a parameter with a single scale point:\n{block}")
    step = (high - low) / (len(points) - 1)
    pieces, last = [], 0
    for k, point in enumerate(points):
        pieces.append(block[last:point.start(2)])
        pieces.append(format_number(low + k * step))
        last = point.end(2)
    pieces.append(block[last:])
    return "".join(pieces)


def mend_plugin(block):
    """The statement about the plug-in itself."""
    plain, mended = "\n\ta lv2:Plugin ;", "\n\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;"
    if plain in block:
        block = block.replace(plain, mended)
    elif mended not in block:
        fail("the plug-in's statement has no 'a lv2:Plugin'")
    return re.sub(r"\n\t\tfoaf:(homepage|mbox) <> ;", "", block)


def remove_from_list(text, predicate, item):
    """Drops one item from the comma-separated object list of a predicate."""
    m = re.search(rf"\t{re.escape(predicate)}\n((?:\t\t[^\n]*,\n)*\t\t[^\n]*;)", text)
    if m is None:
        fail(f"no {predicate} in ui.ttl")
    items = [line.strip().rstrip(",;").strip() for line in m.group(1).split("\n")]
    kept = [i for i in items if i != item]
    listed = "".join(f"\t\t{i} ,\n" for i in kept[:-1]) + f"\t\t{kept[-1]} ;"
    return text[:m.start(1)] + listed + text[m.end(1):]


def mend_ui(folder):
    path = os.path.join(folder, "ui.ttl")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    mended = remove_from_list(text, "lv2:extensionData", "ui:noUserResize")
    mended = remove_from_list(mended, "lv2:optionalFeature", "opts:interface")
    if mended != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(mended)


def main():
    if len(sys.argv) != 2:
        fail("usage: fix-ttl.py BUNDLE_FOLDER")
    path = os.path.join(sys.argv[1], "dsp.ttl")
    with open(path, encoding="utf-8") as f:
        text = f.read()

    statements = text.split("\n\n")
    parameters = plugins = 0
    for i, statement in enumerate(statements):
        if re.match(r"plug:\S+\n\ta lv2:Parameter ;", statement):
            statements[i] = mend_parameter(statement)
            parameters += 1
        elif statement.startswith("<") and "\tlv2:port [" in statement:
            statements[i] = mend_plugin(statement)
            plugins += 1
    if parameters == 0 or plugins != 1:
        fail(f"found {parameters} parameters and {plugins} plug-in statements in {path}")

    mended = "\n\n".join(statements)
    if mended != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(mended)
    mend_ui(sys.argv[1])


if __name__ == "__main__":
    main()
