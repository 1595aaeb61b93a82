#!/usr/bin/env bash
# Which entries the scan lists and in what order, seen through the dry-run listing: names
# sorted byte-wise per directory, every directory before its contents, hidden entries
# walked, symbolic links judged by their own name and never followed.
source "$E2E_DIR/lib.sh"

mkdir -p tree/.cache tree/a tree/album.mp3
touch tree/.cache/x.mp3 tree/.mp3 tree/B.mp3 tree/Song.MP3 tree/a/z.wav tree/a-b.mp3 tree/a.mp3 \
    tree/album.mp3/track tree/notes.txt tree/README tree/song.mp3.bak tree/song.opus tree/x.FlAc \
    tree/y.Wma tree/mp3
# A UTF-8 name and a byte that is not UTF-8: both sort after ASCII.
E_ACUTE=$'\xc3\xa9'
BAD_BYTE=$'\xff'
touch "tree/$E_ACUTE.ogg" "tree/${BAD_BYTE}z.mp3"
mkfifo tree/fifo.m4a
ln -s nowhere tree/dangling.ogg
ln -s a tree/link
ln -s a tree/link.aac

# The tree's entries in walk order: a/z.wav comes before a-b.mp3 although "/" sorts after "-".
TREE=$(cat <<LINES
  tree/.cache/x.mp3 -> tree/.cache/x.opus
  tree/.mp3 -> tree/.opus
  tree/B.mp3 -> tree/B.opus
  tree/Song.MP3 -> tree/Song.opus
  tree/a/z.wav -> tree/a/z.opus
  tree/a-b.mp3 -> tree/a-b.opus
  tree/a.mp3 -> tree/a.opus
  tree/dangling.ogg -> tree/dangling.opus (refused: tree/dangling.ogg is not a regular file)
  tree/fifo.m4a -> tree/fifo.opus (refused: tree/fifo.m4a is not a regular file)
  tree/link.aac -> tree/link.opus (refused: tree/link.aac is not a regular file)
  tree/x.FlAc -> tree/x.opus
  tree/y.Wma -> tree/y.opus
  tree/$E_ACUTE.ogg -> tree/$E_ACUTE.opus
  tree/${BAD_BYTE}z.mp3 -> tree/${BAD_BYTE}z.opus
LINES
)

# listing: the dry-run output for the listing lines on stdin.
listing() {
    local lines
    lines=$(cat)
    printf 'Found %d audio files\nDry run - would convert the following files:\n%s\n' \
        "$(printf '%s\n' "$lines" | wc -l)" "$lines"
}

# expect_listing EXPECTED ARGS...: EXPECTED is the dry run's stdout but its last newline.
expect_listing() {
    local expected=$1
    shift
    run -dry-run "$@"
    expect_eq "stdout of $*" "$expected"$'\n' "$OUT"
    expect_eq "stderr of $*" "" "$ERR"
    expect_status 0 "$*"
}

# A directory root is cleaned into the entries' paths however it is written.
for root in tree ./tree tree/ .//tree//; do
    expect_listing "$(listing <<<"$TREE")" -input "$root"
done
expect_listing "$(listing <<<"${TREE//tree\//$SCRATCH/tree/}")" -input "$SCRATCH/tree"
expect_listing "$(grep -av -e /.cache/ -e /a/ <<<"$TREE" | listing)" -input tree -recursive=false

# A link to a directory as the root is one entry judged by its name; a trailing "/" enters it.
ln -s tree rootlink
ln -s tree rootlink.flac
expect_listing 'No audio files found' -input rootlink
expect_listing "$(listing <<<"  rootlink.flac -> rootlink.opus (refused: rootlink.flac is not a regular file)")" -input rootlink.flac
expect_listing "$(listing <<<"${TREE//tree\//rootlink/}")" -input rootlink/

# A file as the root is the one entry, its path kept as written.
mkdir -p up/one/two
touch up/song.wav up/cover.jpg up/one/b.flac
expect_listing "$(listing <<<"  up/song.wav -> up/song.opus")" -input up/song.wav
expect_listing "$(listing <<<"  up/song.wav -> up/song.opus")" -input up/song.wav -recursive=false
expect_listing 'No audio files found' -input up/cover.jpg
cd up || exit 1
expect_listing "$(listing <<<"  ./song.wav -> song.opus")" -input ./song.wav
cd one/two || exit 1
# Leading ".." elements stay in the paths.
expect_listing "$(listing <<<"  ../../one/b.flac -> ../../one/b.opus
  ../../song.wav -> ../../song.opus")" -input ../..
expect_listing "$(listing <<<"  ../b.flac -> ../b.opus")" -input ..

finish
