#!/usr/bin/env bash
# The exported symbols of a shared library against the list kept in the repository, as Debian's
# library packages keep a symbols file: the demangled names of the defined dynamic symbols, one a
# line, sorted in the C locale (a constructor or destructor appears once per variant the compiler
# emits). Lines starting with "#" are comments. Instances of the C++ library's templates (std::,
# __gnu_cxx::) are left out: they keep default visibility wherever they are instantiated, and
# which of them a build emits depends on what the optimiser inlines, not on our interface.
#
#   exports.sh check LIBRARY LIST    fails, printing the difference, when the library exports
#                                    something the list lacks or lacks something it lists
#   exports.sh update LIBRARY LIST   rewrites the list from the library
#
# Run both through the build: `ctest -L exports` checks, `cmake --build build --target
# update-symbols` rewrites every list.
set -euo pipefail

if [ $# -ne 3 ] || { [ "$1" != check ] && [ "$1" != update ]; }; then
    echo "usage: $0 check|update LIBRARY LIST" >&2
    exit 2
fi
mode="$1" library="$2" list="$3"
[ -f "$library" ] || { echo "$library: no such library" >&2; exit 2; }

# Mangled names in std:: (St, and the abbreviations Sa, Sb, Sd, Si, So, Ss) or __gnu_cxx::, also as
# their typeinfo, typeinfo name, vtable, guard variable or function-local static.
cxx_library='^_Z(T[ISV]|GV)?Z?N?[rVK]*(St|S[abdios]|9__gnu_cxx)'

exported() {
    nm --dynamic --defined-only --format=just-symbols "$library" | { grep -Ev "$cxx_library" || true; } \
        | c++filt | LC_ALL=C sort
}

if [ "$mode" = update ]; then
    {
        echo "# $(basename "$library"): exported symbols, demangled, sorted (C locale)."
        echo "# A change here is a change of the library's interface. Regenerate after a deliberate one:"
        echo "#   cmake --build build --target update-symbols"
        exported
    } > "$list"
    echo "$list: $(grep -vc '^#' "$list") symbols"
    exit 0
fi

[ -f "$list" ] || { echo "$list: no such list; create it with the update-symbols target" >&2; exit 1; }
if ! difference=$(diff <(grep -v '^#' "$list") <(exported)); then
    echo "$(basename "$library") does not export what $list lists."
    echo "$difference" | sed -n 's/^> /  new:     /p; s/^< /  missing: /p'
    echo "Mark or unmark the declarations (BASALT_EXPORT, PLATFORM_EXPORT), or, when the change"
    echo "is meant, regenerate the list: cmake --build build --target update-symbols"
    exit 1
fi
echo "$(basename "$library"): $(grep -vc '^#' "$list") exported symbols, as listed"
