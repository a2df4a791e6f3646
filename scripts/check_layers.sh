#!/usr/bin/env bash
# Checks the layering of src/: base <- subsystems <- main <- hosts, and of the front end's
# folders in ui/src (scripts/check_ui_layers.mjs).
#
#   scripts/check_layers.sh [build-dir]      (default: build)
#
# 1. Includes: a file in src/base/ includes nothing from another src/ folder, a subsystem
#    folder includes nothing from src/main/ or src/hosts/, src/main/ nothing from src/hosts/.
# 2. Objects: every folder's compiled objects in the build directory, read with nm, give a
#    graph "folder A uses a symbol that folder B defines"; a cycle in that graph fails. Each
#    cycle is printed with the symbols that make its edges, a few per edge.
# 3. The front end: an import from a higher layer of ui/src, or a cycle between its folders,
#    fails (the layers are listed in scripts/check_ui_layers.mjs).
#
# Exits 0 when all hold, 1 when any fails, 2 when the build directory has no objects.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-build}
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"
cd "$root"

# 0 base, 1 a subsystem, 2 main, 3 hosts: a file may include only from its own rank or below,
# and base only from base.
# Sets rank_of to the folder's rank. No subshell: the loop below asks once per include, and a
# fork each time made this check take most of half a minute on a two-core machine.
rank() {
  case $1 in
    base) rank_of=0 ;;
    main) rank_of=2 ;;
    hosts) rank_of=3 ;;
    *) rank_of=1 ;;
  esac
}

# Sets relative to the path of `$1` (a path below the project root) relative to src/; plain
# joins are normalised in place, and only a path with "." or ".." parts goes to realpath.
from_src() {
  case /$1/ in
    */./* | */../*) relative=$(realpath -m --relative-to="$root/src" "$1") ;;
    *) relative=${1#src/} ;;
  esac
}

# --------------------------------------------------------------------------------- includes

include_faults=0
checked=0
while IFS= read -r -d '' file; do
  ((++checked))
  dir=${file%/*}
  from=${file#src/}
  from=${from%%/*}
  rank "$from"
  from_rank=$rank_of
  line_no=0
  while IFS= read -r line; do
    ((++line_no))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    # Quoted includes resolve next to the including file first, then from src/ (the include
    # root of the libraries); anything found in neither is generated or a system header.
    if [[ -f $dir/$included ]]; then
      from_src "$dir/$included"
    elif [[ -f src/$included ]]; then
      from_src "src/$included"
    else
      continue
    fi
    target=$relative
    [[ $target == */* && $target != ../* ]] || continue
    to=${target%%/*}
    [[ $to == "$from" ]] && continue
    rank "$to"
    to_rank=$rank_of
    if ((from_rank == 0 || to_rank > from_rank)); then
      printf 'layers: %s:%d includes "%s" (src/%s/ may not include from src/%s/)\n' \
        "$file" "$line_no" "$included" "$from" "$to"
      ((++include_faults))
    fi
  done <"$file"
done < <(find src -type f \( -name '*.cpp' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)

if ((include_faults)); then
  printf 'layers: %d upward include(s) in %d files\n' "$include_faults" "$checked"
else
  printf 'layers: includes: no upward include in %d files\n' "$checked"
fi

# -------------------------------------------------------------------------------- front end

ui_faults=0
node "$root/scripts/check_ui_layers.mjs" "$root/ui/src" || ui_faults=1

# ---------------------------------------------------------------------------------- objects

# The objects of src/ that the build's current graph produces (an object left behind by a
# moved or deleted file, or by a target that no longer builds it, would add edges the code no
# longer has), built and with their source still present.
# A library compiled in unity batches has one object per batch, named after the one folder its
# files come from: CMakeFiles/orv_core.dir/Unity/unity_<folder>__<n>_cxx.cxx.o.
objects=()
while IFS= read -r object; do
  if [[ $object =~ /Unity/unity_(.+)__[0-9]+_cxx\.cxx\.o$ ]]; then
    source=src/${BASH_REMATCH[1]}
    [[ -d $root/$source && -f $build_dir/$object ]] && objects+=("$build_dir/$object")
    continue
  fi
  source=${object#*.dir/}
  source=${source%.o}
  [[ -f $root/$source && -f $build_dir/$object ]] && objects+=("$build_dir/$object")
done < <(ninja -C "$build_dir" -t targets all 2>/dev/null |
  grep -oE '^[^:]*CMakeFiles/[^:]*\.dir/(src/[^:]*|Unity/unity_[^:]*__[0-9]+_cxx\.cxx)\.o' | sort -u)

if ((${#objects[@]} == 0)); then
  echo "layers: no objects of src/ in $build_dir: build it first (scripts/build.sh)" >&2
  exit 2
fi

# nm -A prints "object:address type symbol" for definitions and "object: U symbol" for uses.
# Only strong definitions count: inline functions and template instances are weak in every
# object that emits them and tie nothing to one folder.
cycle_report=$(nm -A -g "${objects[@]}" 2>/dev/null | awk '
  function rank(folder) {
    if (folder == "base") return 0
    if (folder == "main") return 2
    if (folder ~ /^hosts(\/|$)/) return 3
    return 1
  }
  function folder_of(object,   rel) {
    rel = object
    if (rel ~ /\/Unity\/unity_.*__[0-9]+_cxx\.cxx\.o$/) {
      sub(/^.*\/Unity\/unity_/, "", rel)
      sub(/__[0-9]+_cxx\.cxx\.o$/, "", rel)
      return rel
    }
    sub(/^.*\.dir\/src\//, "", rel)
    sub(/\/[^\/]*$/, "", rel)
    return rel
  }
  {
    colon = index($0, ":")
    object = substr($0, 1, colon - 1)
    n = split(substr($0, colon + 1), f, " ")
    if (n == 2) { type = f[1]; sym = f[2] } else if (n == 3) { type = f[2]; sym = f[3] } else next
    folder = folder_of(object)
    folders[folder] = 1
    if (type == "U") {
      uses[++nuses] = folder SUBSEP sym SUBSEP object
    } else if (type ~ /^[TDBR]$/) {
      defined_in[sym] = (sym in defined_in) ? defined_in[sym] " " folder : folder
    }
  }
  END {
    for (i = 1; i <= nuses; i++) {
      split(uses[i], u, SUBSEP)
      if (!(u[2] in defined_in)) continue
      m = split(defined_in[u[2]], owners, " ")
      for (j = 1; j <= m; j++) {
        if (owners[j] == u[1]) continue
        edge = u[1] SUBSEP owners[j]
        if (!(edge SUBSEP u[2] in seen)) {
          seen[edge SUBSEP u[2]] = 1
          count[edge]++
          if (count[edge] <= 3) {
            object = u[3]
            sub(/^.*\//, "", object)
            example[edge] = example[edge] "\n      " object " uses " u[2]
          }
        }
        reach[u[1], owners[j]] = 1
      }
    }
    # Reachability by Floyd-Warshall: there are a few dozen folders.
    for (k in folders) for (a in folders) if ((a, k) in reach) for (b in folders)
      if ((k, b) in reach) reach[a, b] = 1
    # Folders that reach each other form one cycle (a strongly connected set).
    nsorted = 0
    for (a in folders) sorted[++nsorted] = a
    for (i = 2; i <= nsorted; i++) {
      v = sorted[i]
      for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    for (i = 1; i <= nsorted; i++) {
      a = sorted[i]
      if (a in placed || !((a, a) in reach)) continue
      members = a
      placed[a] = 1
      for (j = i + 1; j <= nsorted; j++) {
        b = sorted[j]
        if (!(b in placed) && ((a, b) in reach) && ((b, a) in reach)) {
          members = members " " b
          placed[b] = 1
        }
      }
      printf "  cycle among: %s\n", members
      n = split(members, group, " ")
      both = ""; upward = ""
      for (x = 1; x <= n; x++) for (y = 1; y <= n; y++) {
        if ((group[x] SUBSEP group[y]) in count) {
          if (x < y && (group[y] SUBSEP group[x]) in count)
            both = both (both == "" ? "" : ", ") group[x] " <-> " group[y]
          if (rank(group[y]) > rank(group[x]))
            upward = upward (upward == "" ? "" : ", ") group[x] " -> " group[y]
        }
      }
      if (both != "") printf "    both ways: %s\n", both
      if (upward != "") printf "    upward: %s\n", upward
      for (x = 1; x <= n; x++) for (y = 1; y <= n; y++) {
        edge = group[x] SUBSEP group[y]
        if (edge in count)
          printf "    %s -> %s, %d symbol%s, e.g.%s\n", group[x], group[y], count[edge],
                 count[edge] == 1 ? "" : "s", example[edge]
      }
    }
  }' | c++filt | cut -c1-180)

if [[ -n $cycle_report ]]; then
  printf 'layers: objects in %s: folders that use each other (each must use only folders below it):\n%s\n' \
    "${build_dir#"$root"/}" "$cycle_report"
else
  printf 'layers: objects: no cycle between folders in %d objects of %s\n' "${#objects[@]}" \
    "${build_dir#"$root"/}"
fi

if ((include_faults || ui_faults)) || [[ -n $cycle_report ]]; then
  exit 1
fi
