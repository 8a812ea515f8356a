#!/usr/bin/env perl
# Fails when a C++ source of the project calls a conversion between numbers (or dates) and text that
# follows the process's locale. The workstations run under pt_BR.UTF-8 and Qt sets the C library's
# locale from the environment, so such a call reads "1.234,56" as 1 or writes 12,5 where a statement,
# a label or a device expects 12.5. Convert with std::from_chars / std::to_chars, QLocale::c(),
# QString::number / QString::toDouble, or the runtime's own conversions (platform/runtime).
#
#   scripts/check-locale.pl [ROOT]     lists file:line: call for each finding, exit 1 when any
#
# A call proven safe goes in scripts/check-locale.allow (path, the call's name, the reason).
use strict;
use warnings;
use File::Find;

my $root = shift // '.';
chdir $root or die "check-locale: $root: $!\n";

my @folders = grep { -d } qw(platform plugin plantdb host simulators bench tests);

# Calls that follow LC_NUMERIC (or LC_TIME) whatever their arguments are.
my @always = (
    [qr/\b(?:std::)?(?:strtod|strtof|strtold|atof)\s*\(/, 'text to number by the C library (LC_NUMERIC)'],
    [qr/\bstd::(?:stod|stof|stold)\s*\(/, 'std::sto* (strtod underneath)'],
    [qr/\bstd::to_string\s*\(/, 'std::to_string (a float comes out with the locale\'s decimal point)'],
    # C++ streams follow the global C++ locale, which stays "C" unless someone replaces it.
    [qr/\bstd::locale::global\s*\(|\bstd::locale\s*\(\s*""\s*\)/, 'the C++ locale taken from the environment'],
    [qr/\b(?:std::)?(?:strftime|put_time|get_time)\s*\(/, 'date to text by the C library (LC_TIME)'],
    [qr/\bQLocale\s*\(\s*\)|\bQLocale::system\s*\(/, 'the process\'s locale'],
    [qr/\bQLocale\s+\w+\s*;/, 'a default QLocale (the process\'s locale)'],
    [qr/\btoString\s*\(\s*Qt::(?:System|Locale)|Qt::(?:SystemLocale|LocaleDate)\w*/, 'a date in the system\'s format'],
    [qr/"[^"\n]*%L\d/, 'QString::arg with %L (the process\'s locale)'],
);
# printf-family calls: only a floating conversion in the format depends on the locale.
my $printf = qr/\b(?:std::)?(?:printf|fprintf|sprintf|snprintf|vsnprintf|vsprintf|vfprintf|vprintf|asprintf)\s*\(|\bQString::v?asprintf\s*\(/;

# Each line of the allow-list: a path, the call's name and a piece of the line's code that the call is
# on (the rest of the line up to its comment), then # and why the call is safe there.
my @allow;
my $allowFile = 'scripts/check-locale.allow';
if (open my $a, '<', $allowFile) {
    while (<$a>) {
        s/\s*#.*//s;
        next unless /\S/;
        my ($path, $name, $piece) = /^\s*(\S+)\s+(\S+)\s+(.*?)\s*$/ or die "check-locale: $allowFile:$.: path, call and a piece of its line\n";
        push @allow, [$path, $name, $piece];
    }
}

my @files;
find(sub { push @files, $File::Find::name if /\.(?:cpp|h|hpp|cc)$/ && -f }, @folders);
my $findings = 0;
for my $file (sort @files) {
    open my $fh, '<', $file or die "check-locale: $file: $!\n";
    my @lines = <$fh>;
    close $fh;
    my $text = join '', @lines;
    # Comments and the text of string literals other than printf formats are not code: blank out comments.
    (my $code = $text) =~ s{//[^\n]*|/\*.*?\*/}{my $c = $&; $c =~ s/[^\n]/ /g; $c}gse;
    my $report = sub {
        my ($pos, $name, $why) = @_;
        my $line = 1 + (() = substr($code, 0, $pos) =~ /\n/g);
        (my $short = $name) =~ s/\s*\($//;
        $short =~ s/^std:://;
        my $text = (split /\n/, $code, -1)[$line - 1];
        for my $a (@allow) {
            return if $a->[0] eq $file && $a->[1] eq $short && index($text, $a->[2]) >= 0;
        }
        print "$file:$line: $short — $why\n";
        $findings++;
    };
    for my $rule (@always) {
        my ($re, $why) = @$rule;
        while ($code =~ /$re/g) {
            my ($pos, $m) = ($-[0], $&);
            $m =~ s/^"[^%]*//;
            my ($name) = $m =~ /^([\w:]+)/;
            $report->($pos, $name // $m, $why);
        }
    }
    while ($code =~ /$printf/g) {
        my ($pos, $name) = ($-[0], $&);
        # The format: the first string literal(s) among the call's first arguments (adjacent literals join).
        my $rest = substr($code, $+[0], 600);
        my $fmt = '';
        if ($rest =~ /^[^;"]*?((?:"(?:[^"\\]|\\.)*"\s*)+)/s) {
            $fmt = $1;
        }
        if ($fmt =~ /%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t)?[fFeEgGaA]/) {
            $report->($pos, $name, 'printf-family with a floating conversion (LC_NUMERIC)');
        }
    }
}
if ($findings) {
    print STDERR "check-locale: $findings locale-dependent conversion(s); see the comment at the top of $0\n";
    exit 1;
}
print "check-locale: no locale-dependent conversion in ", scalar(@files), " files\n";
