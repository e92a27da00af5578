# cmake/check_raise_rules.awk
#
# Reads the disassembly of the runtime library (objdump -d) and prints the
# functions that break the raise rules that cmake/check_raise_rules.cmake
# describes, one a line: "realigned NAME" for an entry point that realigns
# the stack before it sets up its frame pointer, "large NAME" for a frame of
# 4096 bytes or more, "sized NAME" for one sized at run time. The entry
# points are the .weak symbols of the file given as -v entries=FILE; it
# fails when that file names none. It prints each function once.
BEGIN {
    while ((getline line < entries) > 0) {
        if (line ~ /^ *\.weak /) {
            sub(/^ *\.weak +/, "", line)
            entry[line] = 1
            entryCount++
        }
    }
    if (entryCount == 0) {
        print "names no symbols: " entries > "/dev/stderr"
        exit 2
    }
}
/^[0-9a-f]+ <[^>]+>:$/ {
    function_name = $0
    sub(/^[0-9a-f]+ </, "", function_name)
    sub(/>:$/, "", function_name)
    framed = 0
    # Static initialisers run before the image does: no raise from compiled
    # code walks through them.
    initialiser = function_name ~ /__static_initialization_and_destruction|^_GLOBAL__sub_I_/
    next
}
/mov +%esp,%ebp/ { framed = 1 }
/and +\$0xf+[0-9a-f]*,%esp/ {
    if (!framed && (function_name in entry))
        report("realigned", function_name)
}
/sub +\$0x[0-9a-f]+,%esp/ && !initialiser {
    size = $0
    sub(/.*sub +\$0x/, "", size)
    sub(/,%esp.*/, "", size)
    sub(/^0+/, "", size)
    # 4096 and more: at least four hexadecimal digits without leading zeros.
    if (length(size) > 3)
        report("large", function_name)
}
/sub +%e[a-z]+,%esp/ && !initialiser { report("sized", function_name) }

function report(kind, name) {
    if (!((kind, name) in reported)) {
        reported[kind, name] = 1
        print kind " " name
    }
}
