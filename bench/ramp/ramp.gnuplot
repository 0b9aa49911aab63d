# Draws the ramp: updates per second (top), the p99 gap (middle) and the bytes each player
# receives per second (bottom) against n, one line per system. Called by ramp.sh with dat (report.js's data file), png and systems set.
set terminal pngcairo size 1000,1100 font ",10"
set output png
set multiplot layout 3,1 title "Grellow capacity ramp"
set grid
set key outside right top
set xlabel "players (n)"
count = words(systems)

set ylabel "world updates per second (slowest client)"
set yrange [*<33.5:35.5<*]
set arrow 1 from graph 0, first 34.0 to graph 1, first 34.0 nohead dashtype 2 lc rgb "#888888"
set arrow 2 from graph 0, first 35.0 to graph 1, first 35.0 nohead dashtype 2 lc rgb "#888888"
plot for [i=1:count] dat index (i-1) using 1:2 with linespoints lw 2 pt 7 title word(systems, i)

unset arrow 1
unset arrow 2
set ylabel "p99 gap between updates (ms)"
set yrange [0:45<*]
set arrow 3 from graph 0, first 43.5 to graph 1, first 43.5 nohead dashtype 2 lc rgb "#cc0000"
plot for [i=1:count] dat index (i-1) using 1:4 with linespoints lw 2 pt 7 title word(systems, i)

unset arrow 3
# The event protocol sends a hundredth of what the others do: only a logarithmic scale shows both.
set ylabel "KB per player per second (on the wire)"
set logscale y
set yrange [*:*]
plot for [i=1:count] dat index (i-1) using 1:5 with linespoints lw 2 pt 7 title word(systems, i)
unset multiplot
