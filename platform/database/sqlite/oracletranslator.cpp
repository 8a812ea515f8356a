// The Oracle dialect translator. A statement is tokenized (comments and blanks ride along as the
// leading "trivia" of the next token), grouped by parentheses and CASE ... END into a tree, and each
// level of the tree is rewritten: names and keywords first, then the operators || and / whose operands
// need a small expression parser. Blocks are split into steps for the engine to run.
#include "oracletranslator.h"

#include "../types.h"

#include <vector>

namespace db {

namespace {

// Throws and never returns, so callers use it as the last word of a branch: parseStep ends in it
// without a return value, and the scanning loops of tokenize need no break after it.
[[noreturn]] void fail(const QString& msg) { throw DatabaseError(msg); }

[[noreturn]] void unsupported(const QString& what) {
    fail(QStringLiteral("ORA-00900: invalid SQL statement: %1 is not supported by the embedded server").arg(what));
}

[[noreturn]] void unsupportedPlsql(const QString& what) {
    fail(QStringLiteral("ORA-06550: PL/SQL construct %1 is not supported by the embedded server").arg(what));
}

// --- tokens --------------------------------------------------------------------------------------

enum class T { Ident, QIdent, String, Number, Bind, Op, End };

// Joining pre and text of the tokens in order gives the statement back, apart from q'..' and n'..'
// literals and ^=, which are stored in their rewritten form. For strings and numbers up stays
// empty, so comparing up with a keyword cannot match them. A quoted name can match, so the type
// has to be tested too where that matters.
struct Token {
    T type = T::End;
    QString text;  // as written (string literals with their quotes)
    QString up;    // Ident: upper case; QIdent: the name inside the quotes; Bind: lower-case name
    QString pre;   // blanks and comments before the token
};

// A name starts with a letter or underscore; digits, $ and # are accepted from the second
// character on. Bind names are looser: tokenize tests identPart on their first character, so :1 is
// a bind.
bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identPart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// The result always ends with an End token, so an empty text gives a vector of size one and
// callers test size() < 2. Later code walks until it meets End and relies on finding it.
std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> out;
    QString pre;
    int i = 0;
    const int n = s.size();
    // `from` is the index of the opening quote. A doubled quote belongs to the literal and is
    // skipped as a pair: for 'it''s' starting at 0 the closing quote is at 6 and 7 is returned.
    auto readString = [&](int from) -> int {  // index just past the closing quote
        int j = from + 1;
        for (;;) {
            if (j >= n) fail(QStringLiteral("ORA-01756: quoted string not properly terminated"));
            if (s[j] == QLatin1Char('\'')) {
                if (j + 1 < n && s[j + 1] == QLatin1Char('\'')) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            pre += c;
            ++i;
            continue;
        }
        // The comment is taken up to the line break but not including it; the break is then added
        // to pre as a blank on the next turn. It must stay in the trivia, or the comment would
        // swallow the next token once the text is joined again.
        if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            int e = s.indexOf(QLatin1Char('\n'), i);
            if (e < 0) e = n;
            pre += s.mid(i, e - i);
            i = e;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const int e = s.indexOf(QLatin1String("*/"), i + 2);
            if (e < 0) fail(QStringLiteral("ORA-01742: comment not properly terminated"));
            pre += s.mid(i, e + 2 - i);
            i = e + 2;
            continue;
        }
        Token t;
        t.pre = pre;
        pre.clear();
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        // The q and n prefixes have to be tried before the identifier branch below, which would
        // otherwise read the letter as a name and leave the quote to start a separate literal.
        if ((c == QLatin1Char('q') || c == QLatin1Char('Q')) && next == QLatin1Char('\'') && i + 2 < n) {
            // q'[...]' quoting: rewritten as an ordinary literal
            const QChar open = s[i + 2];
            QChar close = open;
            if (open == QLatin1Char('['))
                close = QLatin1Char(']');
            else if (open == QLatin1Char('('))
                close = QLatin1Char(')');
            else if (open == QLatin1Char('{'))
                close = QLatin1Char('}');
            else if (open == QLatin1Char('<'))
                close = QLatin1Char('>');
            // The literal ends at the closing character directly followed by a quote, so single
            // quotes inside need no doubling in the source. They are doubled here for the ordinary
            // literal: q'[it's]' becomes 'it''s'.
            const int e = s.indexOf(QString(close) + QLatin1Char('\''), i + 3);
            if (e < 0) fail(QStringLiteral("ORA-01756: quoted string not properly terminated"));
            QString body = s.mid(i + 3, e - i - 3);
            body.replace(QLatin1String("'"), QLatin1String("''"));
            t.type = T::String;
            t.text = QLatin1Char('\'') + body + QLatin1Char('\'');
            i = e + 2;
        } else if ((c == QLatin1Char('n') || c == QLatin1Char('N')) && next == QLatin1Char('\'')) {
            const int e = readString(i + 1);
            t.type = T::String;
            // The text is cut from i + 1, which drops the N and leaves an ordinary literal.
            t.text = s.mid(i + 1, e - i - 1);
            i = e;
        } else if (c == QLatin1Char('\'')) {
            const int e = readString(i);
            t.type = T::String;
            t.text = s.mid(i, e - i);
            i = e;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            QString name;
            for (;;) {
                if (j >= n) fail(QStringLiteral("ORA-01740: missing double quote in identifier"));
                if (s[j] == QLatin1Char('"')) {
                    // A doubled double quote becomes one character in the name but stays doubled
                    // in text, so what is written out again is still a valid quoted identifier.
                    if (j + 1 < n && s[j + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += s[j++];
            }
            if (name.isEmpty()) fail(QStringLiteral("ORA-01741: illegal zero-length identifier"));
            t.type = T::QIdent;
            t.text = s.mid(i, j + 1 - i);
            t.up = name;
            i = j + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
            int j = i;
            while (j < n && s[j].isDigit()) ++j;
            // A point belongs to the number unless a second point follows it: 1.5 is read whole,
            // while in 1..10 the number stops at 1.
            if (j < n && s[j] == QLatin1Char('.') && !(j + 1 < n && s[j + 1] == QLatin1Char('.'))) {
                ++j;
                while (j < n && s[j].isDigit()) ++j;
            }
            // The letter e counts as an exponent only when a digit follows, with or without a
            // sign. In 1else no digit follows, so the number ends at 1 and else becomes the next
            // token.
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-'))) ++k;
                if (k < n && s[k].isDigit()) {
                    while (k < n && s[k].isDigit()) ++k;
                    j = k;
                }
            }
            t.type = T::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && (identPart(next))) {
            // This branch is entered only when a name character follows the colon, which leaves :=
            // to the operator table. The name is lowered, so :Id and :ID are one parameter.
            int j = i + 1;
            while (j < n && identPart(s[j])) ++j;
            t.type = T::Bind;
            t.text = s.mid(i, j - i);
            t.up = t.text.mid(1).toLower();
            i = j;
        } else if (identStart(c)) {
            int j = i;
            while (j < n && identPart(s[j])) ++j;
            t.type = T::Ident;
            t.text = s.mid(i, j - i);
            t.up = t.text.toUpper();
            i = j;
        } else {
            // Two-character operators are tried before the single character is accepted. Later
            // code compares the whole text of a token, so || split into two bars would not be
            // recognised as concatenation.
            static const char* const two[] = {"||", "<=", ">=", "<>", "!=", "^=", ":=", "=>", "**"};
            t.type = T::Op;
            t.text = QString(c);
            for (const char* op : two) {
                if (s.mid(i, 2) == QLatin1String(op)) {
                    t.text = QLatin1String(op);
                    break;
                }
            }
            // Inequality gets one spelling here, != instead of ^=, which SQLite does not know.
            if (t.text == QLatin1String("^=")) t.text = QStringLiteral("!=");
            i += t.text == QLatin1String("!=") && s[i] == QLatin1Char('^') ? 2 : t.text.size();
            t.up = t.text;
        }
        out.push_back(t);
    }
    // Blanks and comments after the last token have no token to ride on, so End carries them;
    // translateStatement puts them back behind the rewritten text.
    Token end;
    end.type = T::End;
    end.pre = pre;
    out.push_back(end);
    return out;
}

// --- tree ----------------------------------------------------------------------------------------

struct Node {
    // Tok holds one token. Group and Case hold their contents in kids, with the brackets or the
    // CASE and END words kept apart. Raw is finished SQL text: isKw and isOp never match it, so it
    // cannot be rewritten twice, yet primaryEnd still accepts it as an operand.
    enum K { Tok, Group, Case, Raw };
    K k = Tok;
    T type = T::Op;
    QString text, up, pre;
    std::vector<Node> kids;  // Group, Case
    QString closePre;        // trivia before ")" or END
    QString endText;         // Case: END as written
};

// Only unquoted words match, so a column written as "FROM" in double quotes is not taken for the
// keyword.
bool isKw(const Node& n, const char* kw) { return n.k == Node::Tok && n.type == T::Ident && n.up == QLatin1String(kw); }
bool isOp(const Node& n, const char* op) { return n.k == Node::Tok && n.type == T::Op && n.text == QLatin1String(op); }
bool isIdentLike(const Node& n) { return n.k == Node::Tok && (n.type == T::Ident || n.type == T::QIdent); }
QString nameOf(const Node& n) { return n.type == T::Op ? n.text : n.up; }

// `p` is one cursor shared by the whole recursion. On a normal return it still points at the
// closing token, or at End for stop 0, so that the caller can save the trivia and text of the
// closer before stepping over it.
std::vector<Node> buildSeq(const std::vector<Token>& t, size_t& p, int stop /*0 end, 1 ")", 2 END*/) {
    std::vector<Node> out;
    for (;;) {
        const Token& k = t[p];
        if (k.type == T::End) {
            if (stop == 1) fail(QStringLiteral("ORA-00907: missing right parenthesis"));
            if (stop == 2) fail(QStringLiteral("ORA-00905: missing keyword: END of CASE"));
            return out;
        }
        if (k.type == T::Op && k.text == QLatin1String(")")) {
            if (stop == 1) return out;
            fail(QStringLiteral("ORA-00933: SQL command not properly ended: unbalanced ')'"));
        }
        // END closes a sequence only directly inside a CASE. With any other stop value it becomes
        // an ordinary identifier node.
        if (stop == 2 && k.type == T::Ident && k.up == QLatin1String("END")) return out;
        Node n;
        n.pre = k.pre;
        if (k.type == T::Op && k.text == QLatin1String("(")) {
            n.k = Node::Group;
            ++p;
            n.kids = buildSeq(t, p, 1);
            n.closePre = t[p].pre;
            ++p;
        } else if (k.type == T::Ident && k.up == QLatin1String("CASE")) {
            n.k = Node::Case;
            n.text = k.text;
            ++p;
            n.kids = buildSeq(t, p, 2);
            n.closePre = t[p].pre;
            n.endText = t[p].text;
            ++p;
        } else {
            n.type = k.type;
            n.text = k.text;
            n.up = k.up;
            ++p;
        }
        out.push_back(std::move(n));
    }
}

QString nodeText(const Node& n);
// The inverse of buildSeq: nodes nobody has touched give back exactly the text of their tokens,
// comments included. The range is half open, and the default b is cut down to the size, so leaving
// it out means up to the end.
QString seqText(const std::vector<Node>& v, size_t a = 0, size_t b = size_t(-1)) {
    QString s;
    b = std::min(b, v.size());
    for (size_t i = a; i < b; ++i) s += nodeText(v[i]);
    return s;
}
QString nodeText(const Node& n) {
    switch (n.k) {
        case Node::Group:
            return n.pre + QLatin1Char('(') + seqText(n.kids) + n.closePre + QLatin1Char(')');
        case Node::Case:
            return n.pre + n.text + seqText(n.kids) + n.closePre + n.endText;
        default:
            return n.pre + n.text;
    }
}

// The blanks go into pre rather than into the text, so that later steps can move or drop them
// separately, as textOf does for a first operand.
Node raw(const QString& pre, const QString& text) {
    Node r;
    r.k = Node::Raw;
    r.pre = pre;
    r.text = text;
    return r;
}

const QSet<QString>& reservedWords() {
    // These words can be neither an alias nor the start of an operand; primaryEnd makes an
    // exception for NULL. The list matters for the alias search: without LEFT in it, "t LEFT JOIN
    // u" would take LEFT as the alias of t and come out as "t AS LEFT JOIN u".
    static const QSet<QString> words = {
        QStringLiteral("SELECT"),  QStringLiteral("FROM"),      QStringLiteral("WHERE"),
        QStringLiteral("AND"),     QStringLiteral("OR"),        QStringLiteral("NOT"),
        QStringLiteral("IS"),      QStringLiteral("IN"),        QStringLiteral("LIKE"),
        QStringLiteral("BETWEEN"), QStringLiteral("AS"),        QStringLiteral("ON"),
        QStringLiteral("THEN"),    QStringLiteral("ELSE"),      QStringLiteral("WHEN"),
        QStringLiteral("END"),     QStringLiteral("BY"),        QStringLiteral("ORDER"),
        QStringLiteral("GROUP"),   QStringLiteral("HAVING"),    QStringLiteral("UNION"),
        QStringLiteral("ALL"),     QStringLiteral("MINUS"),     QStringLiteral("INTERSECT"),
        QStringLiteral("EXCEPT"),  QStringLiteral("DISTINCT"),  QStringLiteral("UNIQUE"),
        QStringLiteral("EXISTS"),  QStringLiteral("ESCAPE"),    QStringLiteral("ASC"),
        QStringLiteral("DESC"),    QStringLiteral("NULLS"),     QStringLiteral("SET"),
        QStringLiteral("VALUES"),  QStringLiteral("INTO"),      QStringLiteral("JOIN"),
        QStringLiteral("INNER"),   QStringLiteral("LEFT"),      QStringLiteral("RIGHT"),
        QStringLiteral("FULL"),    QStringLiteral("OUTER"),     QStringLiteral("CROSS"),
        QStringLiteral("NATURAL"), QStringLiteral("USING"),     QStringLiteral("CONNECT"),
        QStringLiteral("START"),   QStringLiteral("PRIOR"),     QStringLiteral("WITH"),
        QStringLiteral("FOR"),     QStringLiteral("UPDATE"),    QStringLiteral("DELETE"),
        QStringLiteral("INSERT"),  QStringLiteral("RETURNING"), QStringLiteral("PARTITION"),
        QStringLiteral("OVER"),    QStringLiteral("WINDOW"),    QStringLiteral("LIMIT"),
        QStringLiteral("OFFSET"),  QStringLiteral("FETCH"),     QStringLiteral("COLLATE"),
        QStringLiteral("CASE"),    QStringLiteral("NULL"),      QStringLiteral("ROWNUM"),
        QStringLiteral("MERGE"),   QStringLiteral("OF"),        QStringLiteral("NOWAIT")};
    return words;
}
bool reserved(const Node& n) { return n.k == Node::Tok && n.type == T::Ident && reservedWords().contains(n.up); }

const QSet<QString>& clockWords() {
    // All of these become the same ora_sysdate() call in rewriteLevel and count as dates in the
    // analysis, so a word added here takes effect in both places.
    static const QSet<QString> words = {QStringLiteral("SYSDATE"), QStringLiteral("CURRENT_DATE"),
                                        QStringLiteral("SYSTIMESTAMP"), QStringLiteral("LOCALTIMESTAMP"),
                                        QStringLiteral("CURRENT_TIMESTAMP")};
    return words;
}

// Ranges of a sequence split at top-level commas.
std::vector<std::pair<size_t, size_t>> splitCommas(const std::vector<Node>& v, size_t a, size_t b) {
    // Commas inside parentheses or CASE sit in child nodes and are not seen here. An empty input
    // gives no range, but an empty item gives an empty one: "a," yields (0,1) and (2,2), which
    // lets parseStep report a missing argument.
    std::vector<std::pair<size_t, size_t>> out;
    size_t s = a;
    for (size_t i = a; i < b; ++i) {
        if (isOp(v[i], ",")) {
            out.push_back({s, i});
            s = i + 1;
        }
    }
    if (b > a) out.push_back({s, b});
    return out;
}

// --- expression extents (shared by the operator rewrite and the date analysis) -------------------

size_t pathEnd(const std::vector<Node>& v, size_t i) {
    // Names of a path stand at every second node, with the points between them, which is why
    // callers step by two. For a.b.c starting at 0 the result is 5. A star can only be the last
    // part, so it ends the path.
    size_t k = i + 1;
    while (k + 1 < v.size() && isOp(v[k], ".") && (isIdentLike(v[k + 1]) || isOp(v[k + 1], "*"))) {
        k += 2;
        if (isOp(v[k - 1], "*")) break;
    }
    return k;
}

// End of the primary expression starting at i, or i when none starts there.
size_t primaryEnd(const std::vector<Node>& v, size_t i) {
    if (i >= v.size()) return i;
    const Node& n = v[i];
    size_t k;
    if (n.k == Node::Group || n.k == Node::Case) {
        k = i + 1;
    } else if (n.k == Node::Raw) {
        // Replacements such as ora_sysdate() take part in later operator parsing as operands. A
        // Raw function name followed by a group counts as a call through the test further down.
        k = i + 1;
    } else if (n.type == T::Number || n.type == T::String || n.type == T::Bind) {
        return i + 1;
    } else if (n.type == T::QIdent || (n.type == T::Ident && (!reserved(n) || n.up == QLatin1String("NULL")))) {
        if (n.up == QLatin1String("NULL") && n.type == T::Ident) return i + 1;
        k = pathEnd(v, i);
    } else {
        return i;
    }
    // A name directly followed by parentheses is a call, and the arguments belong to the same
    // operand. Two groups in a row are not a call, hence the test on Group.
    if (n.k != Node::Group && k < v.size() && v[k].k == Node::Group) {
        ++k;  // call arguments
        // The window or ordering clause is part of the operand. In SUM(x) OVER (ORDER BY y) / 2
        // the whole window function has to become the first argument of ora_div, not just its
        // tail.
        if (k + 1 < v.size() && isKw(v[k], "OVER") && v[k + 1].k == Node::Group)
            k += 2;
        else if (k + 2 < v.size() && isKw(v[k], "WITHIN") && isKw(v[k + 1], "GROUP") && v[k + 2].k == Node::Group)
            k += 3;
    }
    return k;
}

// Any run of signs is allowed before the operand. When no operand follows the signs, i itself is
// returned, so callers can use "result equals start" as the test for "nothing here".
size_t unaryEnd(const std::vector<Node>& v, size_t i) {
    size_t k = i;
    while (k < v.size() && (isOp(v[k], "-") || isOp(v[k], "+"))) ++k;
    const size_t e = primaryEnd(v, k);
    return e == k ? i : e;
}

// --- the operator rewrite: a || b -> ora_concat(a, b), a / b -> ora_div(a, b) --------------------

QString textOf(const std::vector<Node>& v, size_t a, size_t b, bool dropFirstPre) {
    QString s;
    for (size_t i = a; i < b; ++i) {
        // The blanks before a whole expression are carried by the node that replaces it. Leaving
        // them in the text as well would write them twice, once before the function name and once
        // inside its parentheses.
        if (i == a && dropFirstPre) {
            Node copy = v[i];
            copy.pre.clear();
            s += nodeText(copy);
        } else {
            s += nodeText(v[i]);
        }
    }
    return s;
}

// Works from left to right, each step wrapping or extending the text gathered so far, which keeps
// the left-to-right grouping: a / b * c / d becomes ora_div(ora_div(a , b) * c , d). The function
// is needed because SQLite's own / cuts the quotient of two integers, so 1 / 2 would give 0.
// `changed` is only ever set, never cleared.
size_t parseMult(const std::vector<Node>& v, size_t i, QString& text, bool& changed, bool first) {
    size_t k = unaryEnd(v, i);
    text = textOf(v, i, k, first);
    while (k < v.size() && (isOp(v[k], "*") || isOp(v[k], "/"))) {
        const size_t k2 = unaryEnd(v, k + 1);
        // The star or slash has no operand on its right, so it is left unread and rewriteOperators
        // copies it as it stands.
        if (k2 == k + 1) break;
        const QString rhs = textOf(v, k + 1, k2, false);
        if (isOp(v[k], "/")) {
            text = QStringLiteral("ora_div(") + text + v[k].pre + QLatin1Char(',') + rhs + QLatin1Char(')');
            changed = true;
        } else {
            text += v[k].pre + QLatin1Char('*') + rhs;
        }
        k = k2;
    }
    return k;
}

// Treats || as equal in rank to + and -, where SQLite binds it tighter. Writing the call makes the
// grouping explicit: a + b || c becomes ora_concat(a + b , c). SQLite's || also gives null as soon
// as one side is null, while Oracle takes a null operand as empty text.
size_t parseAdditive(const std::vector<Node>& v, size_t i, QString& text, bool& changed) {
    size_t k = parseMult(v, i, text, changed, true);
    while (k < v.size() && (isOp(v[k], "+") || isOp(v[k], "-") || isOp(v[k], "||"))) {
        QString rhs;
        const size_t k2 = parseMult(v, k + 1, rhs, changed, false);
        if (k2 == k + 1) break;
        if (isOp(v[k], "||")) {
            text = QStringLiteral("ora_concat(") + text + v[k].pre + QLatin1Char(',') + rhs + QLatin1Char(')');
            changed = true;
        } else {
            text += v[k].pre + v[k].text + rhs;
        }
        k = k2;
    }
    return k;
}

// Expects the child groups to be finished, because an expression that changes is frozen into one
// Raw node with the text of its groups inside. Comparison operators, commas and reserved words
// start no operand and are copied, so they separate the expressions.
void rewriteOperators(std::vector<Node>& v) {
    std::vector<Node> out;
    size_t i = 0;
    while (i < v.size()) {
        if (unaryEnd(v, i) > i) {
            QString text;
            bool changed = false;
            const size_t j = parseAdditive(v, i, text, changed);
            if (changed) {
                out.push_back(raw(v[i].pre, text));
            } else {
                // An expression without || or / keeps its nodes instead of being turned into text,
                // so callers that still look at the tree, such as rewriteTrim searching for FROM,
                // find it intact.
                for (size_t k = i; k < j; ++k) out.push_back(v[k]);
            }
            i = j;
            continue;
        }
        out.push_back(v[i]);
        ++i;
    }
    v.swap(out);
}

// --- date analysis of result columns -------------------------------------------------------------

DateExpr dateNo() { return {}; }
DateExpr dateYes() {
    DateExpr d;
    d.kind = DateExpr::Yes;
    return d;
}
DateExpr dateAnyOf(QVector<DateExpr> kids) {
    DateExpr d;
    d.kind = DateExpr::AnyOf;
    d.kids = std::move(kids);
    return d;
}

// Tells the mask in TRUNC(d, 'MM') from a digit count: a text that reads as a number, such as '2',
// is not a mask. The quotes are cut off before the test.
bool isDateFormatLiteral(const Node& n) {
    if (n.k != Node::Tok || n.type != T::String) return false;
    const QString body = n.text.mid(1, n.text.size() - 2).trimmed();
    bool ok = false;
    body.toDouble(&ok);
    return !ok;
}

// Describes whether an expression is a date without deciding it, since columns and binds are not
// known at this point; they are left in the result as Column and Param. It reads the tree as
// written, before rewriteLevel replaces paths and clock words by Raw nodes, for which primary()
// answers "no". Forms it does not recognise also count as no date.
struct Analyzer {
    const OracleTranslator::Catalog& cat;

    // Reads the range as a chain of products joined by +, - and ||, folding from the left. For d1
    // - d2 + 1 the result is first Minus(d1, d2) and then AnyOf(that, No), which is a date only if
    // the difference is one.
    DateExpr seq(const std::vector<Node>& v, size_t a, size_t b) const {
        if (a >= b) return dateNo();
        // operands separated by binary + - ||
        size_t k = a;
        DateExpr result;
        bool firstOperand = true;
        QString op;
        while (k < b) {
            const size_t e = unaryEnd(v, k);
            // An operand that does not exist or reaches beyond the range means the range is not a
            // simple value, so nothing is claimed about it.
            if (e == k || e > b) return dateNo();
            size_t m = e;
            bool product = false;
            while (m < b && (isOp(v[m], "*") || isOp(v[m], "/"))) {
                product = true;
                const size_t e2 = unaryEnd(v, m + 1);
                if (e2 == m + 1) return dateNo();
                m = e2;
            }
            if (m > b) return dateNo();
            // A product or a signed operand is a number whatever its parts are, so its operand is
            // not analysed.
            const bool negated = isOp(v[k], "-") || isOp(v[k], "+");
            DateExpr operand = product || negated ? dateNo() : primary(v, k, e);
            if (firstOperand) {
                result = operand;
                firstOperand = false;
            } else if (op == QLatin1String("||")) {
                return dateNo();
            } else if (op == QLatin1String("+")) {
                // Adding days to a date gives a date, and the date may stand on either side of the
                // plus.
                result = dateAnyOf({result, operand});
            } else {
                // A difference needs both sides: date minus number is a date, but date minus date
                // is a number of days. Both are stored and DateResolver decides once the columns
                // are known.
                DateExpr d;
                d.kind = DateExpr::Minus;
                d.kids = {result, operand};
                result = d;
            }
            if (m >= b) break;
            if (isOp(v[m], "+") || isOp(v[m], "-") || isOp(v[m], "||")) {
                op = v[m].text;
                k = m + 1;
                continue;
            }
            return dateNo();  // anything else: not a plain value expression
        }
        return result;
    }

    DateExpr primary(const std::vector<Node>& v, size_t a, size_t e) const {
        const Node& n = v[a];
        if (n.k == Node::Group) {
            // The type of a scalar subquery is not followed; it counts as no date.
            if (!n.kids.empty() && (isKw(n.kids[0], "SELECT") || isKw(n.kids[0], "WITH"))) return dateNo();
            return seq(n.kids, 0, n.kids.size());
        }
        if (n.k == Node::Case) {
            QVector<DateExpr> branches;
            const auto& kids = n.kids;
            for (size_t i = 0; i < kids.size(); ++i) {
                if (isKw(kids[i], "THEN") || isKw(kids[i], "ELSE")) {
                    // The value of a branch runs from THEN or ELSE to the next WHEN or ELSE of
                    // this CASE. A nested CASE is a single node, so its keywords cannot end the
                    // branch early. Setting i to j - 1 lets the loop's own increment land on the
                    // word that ended it.
                    size_t j = i + 1;
                    while (j < kids.size() && !isKw(kids[j], "WHEN") && !isKw(kids[j], "ELSE")) ++j;
                    branches.push_back(seq(kids, i + 1, j));
                    i = j - 1;
                }
            }
            return dateAnyOf(branches);
        }
        if (n.k != Node::Tok) return dateNo();
        if (n.type == T::Bind) {
            DateExpr d;
            d.kind = DateExpr::Param;
            d.name = n.up;
            return d;
        }
        if (n.type != T::Ident && n.type != T::QIdent) return dateNo();
        if (n.up == QLatin1String("ORA_DTEXT")) return dateNo();  // a date already put in text
        const size_t pe = pathEnd(v, a);
        QStringList parts;
        for (size_t i = a; i < pe; i += 2) parts << nameOf(v[i]).toLower();
        if (pe < e && v[pe].k == Node::Group) {
            // Only calls by a single name are known to call(). The result type of a packaged
            // function is not looked up, so it counts as no date.
            if (parts.size() != 1) return dateNo();
            return call(parts[0].toUpper(), v[pe]);
        }
        if (parts.size() == 1 && n.type == T::Ident) {
            // The test on Ident matters: a quoted "SYSDATE" is a column name and goes on to the
            // column branch.
            if (clockWords().contains(n.up)) return dateYes();
            if (n.up == QLatin1String("USER") || n.up == QLatin1String("NULL")) return dateNo();
        }
        if (parts.last() == QLatin1String("nextval") || parts.last() == QLatin1String("currval") ||
            parts.last() == QLatin1String("*"))
            return dateNo();
        if (OracleTranslator::isSchema(parts[0])) {
            // With a schema in front, exactly schema.table.column can be a column. The schema is
            // then dropped so that the qualifier is the bare table name, which is the alias
            // rewritePath records for a schema table written without one.
            if (parts.size() != 3 || cat.isFunction(parts.join(QLatin1Char('.'))) ||
                cat.isPackageVariable(parts.join(QLatin1Char('.'))))
                return dateNo();
            parts.removeFirst();
        }
        DateExpr d;
        d.kind = DateExpr::Column;
        d.name = parts.last();
        if (parts.size() == 2)
            d.qualifier = parts[0];
        else if (parts.size() > 2)
            return dateNo();
        return d;
    }

    DateExpr call(const QString& fn, const Node& group) const {
        const auto& kids = group.kids;
        const auto args = splitCommas(kids, 0, kids.size());
        // A missing argument counts as no date, so the cases below need not check the number of
        // arguments first.
        auto arg = [&](size_t i) { return i < args.size() ? seq(kids, args[i].first, args[i].second) : dateNo(); };
        if (fn == QLatin1String("TO_DATE") || fn == QLatin1String("ADD_MONTHS") || fn == QLatin1String("LAST_DAY") ||
            fn == QLatin1String("NEXT_DAY"))
            return dateYes();
        if (fn == QLatin1String("TRUNC") || fn == QLatin1String("ROUND")) {
            // With a second argument the call gives a date only if that argument is one literal
            // holding a mask. Otherwise it is a number of digits, and the value is a number. With
            // one argument the type follows the argument: TRUNC(SYSDATE) is a date, TRUNC(price)
            // is not.
            if (args.size() >= 2) {
                const auto [a, b] = args[1];
                return b == a + 1 && isDateFormatLiteral(kids[a]) ? dateYes() : dateNo();
            }
            return arg(0);
        }
        if (fn == QLatin1String("NVL") || fn == QLatin1String("COALESCE")) {
            QVector<DateExpr> all;
            for (size_t i = 0; i < args.size(); ++i) all.push_back(arg(i));
            return dateAnyOf(all);
        }
        if (fn == QLatin1String("NVL2")) return dateAnyOf({arg(1), arg(2)});
        if (fn == QLatin1String("DECODE")) {
            QVector<DateExpr> all;
            // The results of DECODE stand at positions 2, 4 and so on, counted from 0. An even
            // number of arguments means that the last one is the default: with six arguments the
            // candidates are 2, 4 and the default 5. The compared values do not affect the type.
            for (size_t i = 2; i < args.size(); i += 2) all.push_back(arg(i));
            if (args.size() >= 4 && args.size() % 2 == 0) all.push_back(arg(args.size() - 1));
            return dateAnyOf(all);
        }
        if (fn == QLatin1String("GREATEST") || fn == QLatin1String("LEAST") || fn == QLatin1String("MAX") ||
            fn == QLatin1String("MIN") || fn == QLatin1String("NULLIF") || fn == QLatin1String("FIRST_VALUE") ||
            fn == QLatin1String("LAST_VALUE") || fn == QLatin1String("LAG") || fn == QLatin1String("LEAD"))
            return arg(0);
        if (fn == QLatin1String("CAST")) {
            for (size_t i = 0; i + 1 < kids.size(); ++i)
                if (isKw(kids[i], "AS") && isKw(kids[i + 1], "DATE")) return dateYes();
        }
        return dateNo();
    }
};

// --- a date where a text is wanted ----------------------------------------------------------------
// Oracle turns a date into text with the session's date format (NLS_DATE_FORMAT) wherever a text is
// wanted: an operand of ||, TO_CHAR without a mask. Both engines keep dates as day numbers, which would
// come out as "46434"; so those places are marked ORA_DTEXT(...), the engines' function that writes a
// day number with the session's format. What is a date is decided here, once per statement text: the
// columns' declared types come from the catalog, the tables from the statement's FROM clauses.

size_t productEnd(const std::vector<Node>& v, size_t i) {
    // Finds the same end as parseMult without building any text, so that the marking of dates and
    // the later operator rewrite agree on where an operand stops. A change to one needs the same
    // change in the other.
    size_t k = unaryEnd(v, i);
    while (k < v.size() && (isOp(v[k], "*") || isOp(v[k], "/"))) {
        const size_t k2 = unaryEnd(v, k + 1);
        if (k2 == k + 1) break;
        k = k2;
    }
    return k;
}

// Turns the description made by Analyzer into yes or no for one statement. It holds only
// references, so the catalog and the table list must outlive it.
struct DateResolver {
    const OracleTranslator::Catalog& cat;
    const QVector<SourceTable>& tables;

    bool operator()(const DateExpr& e) const {
        switch (e.kind) {
            case DateExpr::Yes:
                return true;
            case DateExpr::Column:
                if (!cat.columnIsDate) return false;
                // The tables form one flat list over all levels, without scopes. The first table
                // that matches the qualifier and knows the column decides; a negative answer means
                // the table does not know it, and the search goes on. Nested levels come before
                // the level around them, so an unqualified name meets inner tables first.
                for (const SourceTable& t : tables) {
                    if (!e.qualifier.isEmpty() && t.alias != e.qualifier && t.table != e.qualifier) continue;
                    const int kind = cat.columnIsDate(t.table, e.name);
                    if (kind >= 0) return kind == 1;
                }
                return false;
            case DateExpr::AnyOf:
                for (const DateExpr& k : e.kids)
                    if ((*this)(k)) return true;
                return false;
            case DateExpr::Minus:
                // Only a date less something that is not a date stays a date: SYSDATE - 1 is one,
                // SYSDATE - SYSDATE is not.
                return e.kids.size() == 2 && (*this)(e.kids[0]) && !(*this)(e.kids[1]);
            case DateExpr::No:
            case DateExpr::Param:
                // The type of a bind is not known from the statement text, so it counts as no date
                // here, and ':d || text' is left unmarked.
                return false;
        }
        return false;
    }
};

// Built as an identifier instead of a Raw node so that, with the group after it, it reads as a
// call to the analysis too, where ORA_DTEXT is recognised as text already.
Node dateText(const QString& pre) {
    Node fn;
    fn.k = Node::Tok;
    fn.type = T::Ident;
    fn.text = QStringLiteral("ora_dtext");
    fn.up = QStringLiteral("ORA_DTEXT");
    fn.pre = pre;
    return fn;
}

// Works on the tree as written, inner levels first. The order matters at the end: ranges are only
// collected while the level is scanned, because wrapping one at once would move the indexes still
// in use.
void markDateText(std::vector<Node>& v, const Analyzer& an, const DateResolver& isDate) {
    for (Node& n : v)
        if (n.k == Node::Group || n.k == Node::Case) markDateText(n.kids, an, isDate);
    // TO_CHAR(date) without a mask
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (!isKw(v[i], "TO_CHAR") || v[i + 1].k != Node::Group) continue;
        const auto& kids = v[i + 1].kids;
        // Only the call with a single argument is changed; with a mask the caller has chosen the
        // format. Renaming the function is enough, since the argument group stays as it is.
        if (splitCommas(kids, 0, kids.size()).size() == 1 && isDate(an.seq(kids, 0, kids.size()))) {
            v[i].text = QStringLiteral("ora_dtext");
            v[i].up = QStringLiteral("ORA_DTEXT");
        }
    }
    // the operands of ||: the whole chain on its left, the next operand on its right
    std::vector<std::pair<size_t, size_t>> wrap;
    size_t i = 0;
    while (i < v.size()) {
        if (unaryEnd(v, i) == i) {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t k = productEnd(v, i);
        while (k < v.size() && (isOp(v[k], "+") || isOp(v[k], "-") || isOp(v[k], "||"))) {
            const size_t k2 = productEnd(v, k + 1);
            if (k2 == k + 1) break;
            if (isOp(v[k], "||")) {
                // The left side of || is everything from the start of the chain, as + and - have
                // the same rank: SYSDATE + 1 || 'x' is marked as ora_dtext(SYSDATE + 1) || 'x'.
                // After the first || the left side is already text and seq() says no, so the
                // collected ranges never overlap.
                if (isDate(an.seq(v, start, k))) wrap.push_back({start, k});
                if (isDate(an.seq(v, k + 1, k2))) wrap.push_back({k + 1, k2});
            }
            k = k2;
        }
        // Going on from k skips what has been examined; the chain is not scanned again from its
        // middle, which would cut an operand off from its left part.
        i = k > start ? k : start + 1;
    }
    // Applied from the back, because each wrap replaces its range by two nodes and so shifts what
    // follows. For d || e the ranges are (0,1) and (2,3); doing the second one first leaves the
    // first valid.
    for (auto it = wrap.rbegin(); it != wrap.rend(); ++it) {
        const auto [a, b] = *it;
        Node group;
        group.k = Node::Group;
        group.kids.assign(v.begin() + long(a), v.begin() + long(b));
        // The blanks before the operand move to the function name. They must be read before the
        // erase below removes the node.
        group.kids.front().pre.clear();
        const Node fn = dateText(v[a].pre);
        v.erase(v.begin() + long(a), v.begin() + long(b));
        v.insert(v.begin() + long(a), group);
        v.insert(v.begin() + long(a), fn);
    }
}

// --- the statement translator --------------------------------------------------------------------

struct Ctx {
    // What one pass over a statement collects. params holds each bind name once, in the order
    // rewriteLevel meets them: nested levels come before the level around them, so this need not
    // be the order in the text. tables gathers the named tables of all levels.
    const OracleTranslator::Catalog& cat;
    QStringList params;
    QVector<SourceTable> tables;
};

void addParam(Ctx& ctx, const QString& name) {
    if (!ctx.params.contains(name)) ctx.params << name;
}

// Makes an SQL literal of a name, doubling its quotes, for the ora_ functions that receive
// sequence and variable names as text.
QString quoteName(const QString& s) {
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

void rewriteLevel(std::vector<Node>& v, Ctx& ctx, bool top);

// Rewrites a path (a.b.c) starting at v[i] and ending before v[end]; returns the replacement or
// an untouched copy. tablePos: the path stands where a table is named.
void rewritePath(std::vector<Node>& v, size_t i, size_t end, bool tablePos, Ctx& ctx, std::vector<Node>& out,
                 size_t& consumed) {
    QStringList parts;
    for (size_t k = i; k < end; k += 2) parts << nameOf(v[k]);
    QStringList low;
    for (const QString& p : parts) low << p.toLower();
    const QString pre = v[i].pre;
    // The argument group is not part of the path. It stays in v, already rewritten by the
    // recursion, and the main loop copies it behind whatever is put out here.
    const bool callFollows = end < v.size() && v[end].k == Node::Group;
    consumed = end;
    const QString dotted = low.join(QLatin1Char('.'));
    auto keep = [&] {
        for (size_t k = i; k < end; ++k) out.push_back(v[k]);
    };
    // A packaged function: called, or named without arguments when it takes none.
    auto emitFunction = [&] {
        // The packaged name becomes one flat function name. SQLite needs parentheses for a call,
        // so a function named without them gets "()", but only if the catalog says it takes no
        // arguments; otherwise the same error as for a wrong argument count is raised.
        QString text = OracleTranslator::functionName(dotted);
        if (!callFollows) {
            if (!ctx.cat.functionTakesNoArgs(dotted))
                fail(QStringLiteral("PLS-00306: wrong number or types of arguments in call to '%1'")
                         .arg(parts.join('.')));
            text += QStringLiteral("()");
        }
        out.push_back(raw(pre, text));
    };
    // The alias that follows the table name, if any; a bare alias gets "AS" (needed for DML).
    auto aliasAfter = [&](QString& text) {
        // Only looks at the alias and does not consume it: the alias follows as an ordinary node
        // in the main loop. A bare one gets " AS" in front, appended to the table's text; one that
        // already has AS leaves the text alone.
        QString alias;
        if (end < v.size()) {
            const Node& nx = v[end];
            if (isKw(nx, "AS") && end + 1 < v.size())
                alias = nameOf(v[end + 1]);
            else if (nx.k == Node::Tok && (nx.type == T::QIdent || (nx.type == T::Ident && !reserved(nx)))) {
                alias = nameOf(nx);
                text += QStringLiteral(" AS");
            }
        }
        return alias;
    };
    auto emitTable = [&](const QString& sqliteName, const QString& ownName) {
        // A schema table without an alias is given its own plain name as alias, so schema.orders
        // comes out as schema__orders AS orders and columns written as orders.id still resolve.
        // The pair recorded in ctx.tables uses that same name, in lower case, for DateResolver to
        // compare with qualifiers.
        QString text = sqliteName;
        const QString alias = aliasAfter(text);
        if (alias.isEmpty() && !ownName.isEmpty() && ownName != sqliteName) text += QStringLiteral(" AS ") + ownName;
        ctx.tables.push_back(
            {sqliteName, (alias.isEmpty() ? (ownName.isEmpty() ? sqliteName : ownName) : alias).toLower()});
        out.push_back(raw(pre, text));
    };

    if (parts.size() >= 2 && (low.last() == QLatin1String("nextval") || low.last() == QLatin1String("currval"))) {
        if (parts.size() > 3)
            fail(
                QStringLiteral("ORA-02289: sequence does not exist: %1").arg(parts.mid(0, parts.size() - 1).join('.')));
        // Comes before the schema branch, where schema.seq.nextval would look like
        // schema.table.column. The path without its last part is passed as text:
        // schema.seq.nextval becomes ora_nextval('schema.seq').
        const QString seq = low.mid(0, low.size() - 1).join(QLatin1Char('.'));
        out.push_back(raw(pre, QStringLiteral("ora_%1(%2)").arg(low.last(), quoteName(seq))));
        return;
    }
    if (OracleTranslator::isSchema(low[0]) && parts.size() >= 2) {
        if (parts.size() == 2) {
            if (low[1] == QLatin1String("*"))
                fail(QStringLiteral("ORA-00936: missing expression: %1").arg(parts.join('.')));
            // The position decides first: after FROM, JOIN, INTO or UPDATE the path names a table,
            // even if the catalog knows a function of the same name.
            if (tablePos) {
                emitTable(OracleTranslator::tableName(low[0], low[1]), low[1]);
                return;
            }
            if (ctx.cat.isFunction(dotted)) {
                emitFunction();
                return;
            }
            if (callFollows)
                fail(QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(parts.join(QStringLiteral("\".\""))));
            // Outside a table position the name is only mapped. It gets no alias and is not
            // recorded in ctx.tables.
            out.push_back(raw(pre, OracleTranslator::tableName(low[0], low[1])));
            return;
        }
        if (parts.size() == 3) {
            // The three-part forms are tried in a fixed order: function, package variable, then
            // column. A column is what is left over, so a name that belongs to a package must be
            // refused before it is passed on as one.
            if (ctx.cat.isFunction(dotted)) {
                emitFunction();
                return;
            }
            if (!callFollows && ctx.cat.isPackageVariable(dotted)) {
                out.push_back(raw(pre, QStringLiteral("ora_pkgvar(%1)").arg(quoteName(dotted))));
                return;
            }
            const QString pkg = low[0] + QLatin1Char('.') + low[1];
            // The name prefix also catches members of packages the catalog does not list. Without
            // it such a path would be passed on as a column of a table that does not exist.
            if (callFollows || ctx.cat.isPackage(pkg) || low[1].startsWith(QLatin1String("pkg_")))
                fail(QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(parts.join(QStringLiteral("\".\""))));
            // schema.table.column -> table.column (the table carries its own name as alias)
            Node t = v[i + 2];
            // For schema.orders.id the nodes are schema, point, orders, point, id. Output starts
            // at the third node, which takes over the blanks of the first, and the loop below
            // copies the remaining point and column.
            t.pre = pre;
            out.push_back(t);
            for (size_t k = i + 3; k < end; ++k) out.push_back(v[k]);
            return;
        }
        fail(QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(parts.join(QStringLiteral("\".\""))));
    }
    if (parts.size() == 2 && low[0] == QLatin1String("sys") && low[1] == QLatin1String("dual")) {
        out.push_back(raw(pre, QStringLiteral("dual")));
        return;
    }
    if (tablePos && !low.last().isEmpty() && low.last() != QLatin1String("*")) {
        // an unqualified table (dual, a work table): only the alias needs "AS" for DML
        const QString name = seqText(v, i, end);
        QString text = name;
        // seqText includes the blanks before the name, and raw() adds them again, so they are cut
        // off here.
        text.remove(0, pre.size());
        const QString alias = aliasAfter(text);
        ctx.tables.push_back({low.join(QLatin1Char('.')), (alias.isEmpty() ? low.last() : alias).toLower()});
        out.push_back(raw(pre, text));
        return;
    }
    keep();
}

// Expects the contents of the parentheses to be rewritten already. Turns the Oracle form into a
// two-argument call with the source first: TRIM(LEADING '0' FROM x) becomes ltrim(x, '0').
void rewriteTrim(Node& group, QString& fn) {
    auto& kids = group.kids;
    size_t s = 0;
    fn = QStringLiteral("trim");
    if (!kids.empty() && (isKw(kids[0], "LEADING") || isKw(kids[0], "TRAILING") || isKw(kids[0], "BOTH"))) {
        fn = isKw(kids[0], "LEADING")    ? QStringLiteral("ltrim")
             : isKw(kids[0], "TRAILING") ? QStringLiteral("rtrim")
                                         : QStringLiteral("trim");
        s = 1;
    }
    size_t f = kids.size();
    for (size_t i = s; i < kids.size(); ++i)
        if (isKw(kids[i], "FROM")) {
            f = i;
            break;
        }
    // A plain TRIM(x) has neither a side word nor FROM and keeps its argument as it is. A side
    // word without FROM is an error.
    if (s == 0 && f == kids.size()) return;
    if (f == kids.size()) fail(QStringLiteral("ORA-00907: missing FROM in TRIM"));
    QString chars = seqText(kids, s, f).trimmed();
    // TRIM(BOTH FROM x) names no characters, and Oracle then removes blanks.
    if (chars.isEmpty()) chars = QStringLiteral("' '");
    const QString src = seqText(kids, f + 1).trimmed();
    group.kids.clear();
    group.kids.push_back(raw(QString(), src + QStringLiteral(", ") + chars));
}

// Children are rewritten before their parent, because rewriteOperators at the end of a level may
// freeze groups into text. The names and keywords of the level come next, then its operators, so
// that replaced names already count as operands. `top` matters only for recognising MERGE as the
// first word.
void rewriteLevel(std::vector<Node>& v, Ctx& ctx, bool top) {
    for (Node& n : v) {
        // A group holding nothing but a plus sign cannot be an expression, so this finds the outer
        // join mark wherever it stands.
        if (n.k == Node::Group && n.kids.size() == 1 && isOp(n.kids[0], "+"))
            unsupported(QStringLiteral("the outer join operator (+); write the join as LEFT JOIN"));
        if (n.k == Node::Group || n.k == Node::Case) rewriteLevel(n.kids, ctx, false);
    }
    std::vector<Node> out;
    bool inFrom = false, expectTable = false;
    for (size_t i = 0; i < v.size(); ++i) {
        Node& n = v[i];
        // The expectation holds for exactly one node. It is read and cleared here, and the
        // branches below set it again for the node after them.
        const bool tablePos = expectTable;
        expectTable = false;
        if (n.k != Node::Tok) {
            out.push_back(n);
            continue;
        }
        switch (n.type) {
            case T::String:
                // Oracle has no empty text apart from null, while SQLite tells the two apart, so
                // the literal has to become NULL for comparisons and NVL to behave alike.
                if (n.text == QLatin1String("''")) n.text = QStringLiteral("NULL");
                out.push_back(n);
                continue;
            case T::Bind:
                // The bind is written with its lower-case name, so the text agrees with the names
                // listed in params.
                n.text = QLatin1Char(':') + n.up;
                addParam(ctx, n.up);
                out.push_back(n);
                continue;
            case T::Op:
                // Inside a FROM list a comma announces another table; elsewhere, as in a select
                // list or ORDER BY, it does not.
                if (n.text == QLatin1String(",") && inFrom) expectTable = true;
                out.push_back(n);
                continue;
            case T::Number:
            case T::End:
                out.push_back(n);
                continue;
            case T::Ident:
            case T::QIdent:
                break;
        }
        const size_t pe = pathEnd(v, i);
        // A single quoted name goes this way as well, so that it skips the keyword tests and is
        // still treated as a table where one is expected.
        if (pe > i + 1 || n.type == T::QIdent) {
            size_t consumed = pe;
            rewritePath(v, i, pe, tablePos, ctx, out, consumed);
            // One less than the end, since the loop adds one. A group or alias behind the path is
            // then met as the next node.
            i = consumed - 1;
            continue;
        }
        const QString& up = n.up;
        const Node* next = i + 1 < v.size() ? &v[i + 1] : nullptr;
        if (up == QLatin1String("FROM")) {
            inFrom = expectTable = true;
            out.push_back(n);
        } else if (up == QLatin1String("JOIN") || up == QLatin1String("INTO")) {
            expectTable = true;
            out.push_back(n);
        } else if (up == QLatin1String("UPDATE")) {
            expectTable = true;
            out.push_back(n);
        } else if (up == QLatin1String("DELETE")) {
            out.push_back(n);
            // Oracle accepts DELETE without FROM, SQLite does not. The inserted word is never
            // visited by this loop, so the expectation of a table is set directly; a FROM that is
            // already there sets it in its own branch.
            if (!(next && isKw(*next, "FROM"))) out.push_back(raw(QStringLiteral(" "), QStringLiteral("FROM")));
            expectTable = !(next && isKw(*next, "FROM"));
        } else if (up == QLatin1String("MINUS")) {
            // EXCEPT is SQLite's word for MINUS. The FROM list ends here too, so commas in the
            // next select list are not taken for table separators.
            inFrom = false;
            out.push_back(raw(n.pre, QStringLiteral("EXCEPT")));
        } else if (clockWords().contains(up) && !(next && next->k == Node::Group)) {
            out.push_back(raw(n.pre, QStringLiteral("ora_sysdate()")));
        } else if (up == QLatin1String("USER") && !(next && next->k == Node::Group) &&
                   !(!out.empty() && isKw(out.back(), "AS"))) {
            // A word after AS is an alias and keeps its spelling, and one followed by parentheses
            // is a call; neither is replaced.
            out.push_back(raw(n.pre, QStringLiteral("ora_user()")));
        } else if (up == QLatin1String("ROWNUM")) {
            unsupported(QStringLiteral("ROWNUM; number the rows with ROW_NUMBER() OVER (...)"));
        } else if ((up == QLatin1String("CONNECT") && next && isKw(*next, "BY")) ||
                   (up == QLatin1String("START") && next && isKw(*next, "WITH")) || up == QLatin1String("PRIOR")) {
            unsupported(QStringLiteral("the hierarchical query (CONNECT BY)"));
        } else if (up == QLatin1String("MERGE") && top && i == 0) {
            unsupported(QStringLiteral("MERGE"));
        } else if (up == QLatin1String("FOR") && next && isKw(*next, "UPDATE")) {
            // Row locks end with the statement under automatic commit; the clause has nothing to do.
            size_t k = i + 2;
            if (k < v.size() && isKw(v[k], "OF")) {
                // The OF list consists of names, points and commas. The words that may follow it
                // are identifiers too, so they have to stop the loop by name.
                ++k;
                while (k < v.size() && (isIdentLike(v[k]) || isOp(v[k], ".") || isOp(v[k], ",")) &&
                       !isKw(v[k], "NOWAIT") && !isKw(v[k], "WAIT") && !isKw(v[k], "SKIP"))
                    ++k;
            }
            if (k < v.size() && isKw(v[k], "NOWAIT"))
                ++k;
            else if (k + 1 < v.size() && isKw(v[k], "WAIT"))
                k += 2;
            else if (k + 1 < v.size() && isKw(v[k], "SKIP") && isKw(v[k + 1], "LOCKED"))
                k += 2;
            // Nothing was copied to out, so the whole clause disappears from the text. UPDATE is
            // skipped with it and cannot raise the expectation of a table.
            i = k - 1;
        } else if ((up == QLatin1String("DATE") || up == QLatin1String("TIMESTAMP")) && next && next->k == Node::Tok &&
                   next->type == T::String) {
            const QString fmt = up == QLatin1String("DATE") ? QStringLiteral("'YYYY-MM-DD'")
                                                            : QStringLiteral("'YYYY-MM-DD HH24:MI:SS'");
            // SQLite has no typed literals, so the mask is written out: DATE '2024-01-31' becomes
            // to_date('2024-01-31', 'YYYY-MM-DD'). The literal is used up, hence the extra
            // increment.
            out.push_back(raw(n.pre, QStringLiteral("to_date(%1, %2)").arg(next->text, fmt)));
            ++i;
        } else if (up == QLatin1String("TRIM") && next && next->k == Node::Group) {
            QString fn;
            // A copy is changed and put out together with the new function name, and the original
            // group is skipped by the increment below.
            Node g = *next;
            rewriteTrim(g, fn);
            out.push_back(raw(n.pre, fn));
            out.push_back(g);
            ++i;
        } else {
            // These words end the list of tables. ON is left out on purpose of the syntax: in
            // "FROM a JOIN b ON a.x = b.y, c" the comma after the condition still introduces a
            // table.
            if (up == QLatin1String("WHERE") || up == QLatin1String("GROUP") || up == QLatin1String("ORDER") ||
                up == QLatin1String("HAVING") || up == QLatin1String("UNION") || up == QLatin1String("INTERSECT") ||
                up == QLatin1String("EXCEPT") || up == QLatin1String("SET") || up == QLatin1String("VALUES") ||
                up == QLatin1String("RETURNING") || up == QLatin1String("SELECT") || up == QLatin1String("WINDOW") ||
                up == QLatin1String("LIMIT"))
                inFrom = false;
            if (tablePos && !reserved(n)) {
                size_t consumed = i + 1;
                rewritePath(v, i, i + 1, true, ctx, out, consumed);
                i = consumed - 1;
                continue;
            }
            out.push_back(n);
        }
    }
    v.swap(out);
    rewriteOperators(v);
}

// Tells whether a result column already has a name of its own. If not, analyzeSelect adds an
// alias. Clock words, USER, sequences, package variables and functions look like columns but are
// replaced by calls, so they count as unnamed.
bool plainColumn(const std::vector<Node>& v, size_t a, size_t b, const OracleTranslator::Catalog& cat) {
    if (b <= a || !isIdentLike(v[a]) || pathEnd(v, a) != b) return false;
    QStringList low;
    for (size_t i = a; i < b; i += 2) low << nameOf(v[i]).toLower();
    if (low.size() == 1)
        return v[a].type == T::QIdent ||
               (!clockWords().contains(v[a].up) && v[a].up != QLatin1String("USER") && !reserved(v[a]));
    if (low.last() == QLatin1String("nextval") || low.last() == QLatin1String("currval") ||
        low.last() == QLatin1String("*"))
        return false;
    if (OracleTranslator::isSchema(low[0])) {
        const QString dotted = low.join(QLatin1Char('.'));
        return low.size() == 3 && !cat.isFunction(dotted) && !cat.isPackageVariable(dotted);
    }
    return true;
}

// The name Oracle gives a result column that has no alias: the expression as written, upper case,
// without blanks.
QString expressionName(const std::vector<Node>& v, size_t a, size_t b) {
    // Joins the nodes without their blanks and comments: "nvl( a, 0 )" gives NVL(A,0). String
    // literals keep their letter case.
    QString s;
    for (size_t i = a; i < b; ++i) {
        const Node& n = v[i];
        switch (n.k) {
            case Node::Group:
                s += QLatin1Char('(') + expressionName(n.kids, 0, n.kids.size()) + QLatin1Char(')');
                break;
            case Node::Case:
                s += QStringLiteral("CASE ") + expressionName(n.kids, 0, n.kids.size()) + QStringLiteral(" END");
                break;
            default:
                if (n.type == T::String || n.type == T::QIdent)
                    s += n.text;
                else if (n.type == T::Ident && i > a && v[i - 1].k == Node::Tok && v[i - 1].type == T::Ident)
                    s += QLatin1Char(' ') + n.text.toUpper();
                else
                    s += n.text.toUpper();
        }
    }
    const QStringList parts = s.split(QLatin1Char('.'));
    // For a sequence the column is called just NEXTVAL or CURRVAL, without the sequence's name.
    if (b == pathEnd(v, a) && (parts.last() == QLatin1String("NEXTVAL") || parts.last() == QLatin1String("CURRVAL")))
        return parts.last();
    // The name is about to be wrapped in double quotes, so quotes inside it would end it early.
    s.remove(QLatin1Char('"'));
    return s.left(128);
}

// Runs before any rewriting, since column names come from the expression as written and the date
// analysis needs the original paths. Besides filling tr it changes v by adding aliases. Only the
// first SELECT of the level is read; those inside WITH or FROM are in groups, and in a UNION the
// first one names the columns.
void analyzeSelect(std::vector<Node>& v, Translation& tr, const OracleTranslator::Catalog& cat) {
    size_t sel = v.size();
    for (size_t i = 0; i < v.size(); ++i)
        if (isKw(v[i], "SELECT")) {
            sel = i;
            break;
        }
    if (sel == v.size()) return;
    size_t s = sel + 1;
    while (s < v.size() && (isKw(v[s], "DISTINCT") || isKw(v[s], "UNIQUE") || isKw(v[s], "ALL"))) ++s;
    // A FROM inside a function such as TRIM is within a group, so the first one at this level ends
    // the select list.
    size_t e = s;
    while (e < v.size() && !isKw(v[e], "FROM") && !isKw(v[e], "INTO")) ++e;
    const auto items = splitCommas(v, s, e);
    Analyzer an{cat};
    QVector<DateExpr> dates;
    bool star = false;
    std::vector<std::pair<size_t, QString>> aliases;  // insert position, alias
    for (const auto& [a, b] : items) {
        if (b <= a) continue;
        const Node& last = v[b - 1];
        bool hasAlias = false;
        size_t exprEnd = b;
        // The last name of an item is an alias only if it is not part of a path (t.col) and not an
        // operand (a + b). In "a + b total" the node before total is the name b, so total is the
        // alias, and the expression ends before it, or before AS.
        if (b - a >= 2 && !isOp(v[b - 2], ".")) {
            const Node& before = v[b - 2];
            const bool beforeIsOperator = before.k == Node::Tok && before.type == T::Op;
            if (last.k == Node::Tok && last.type == T::QIdent && !beforeIsOperator) {
                hasAlias = true;
                // The name is noted because a quoted alias is meant to keep its exact letters,
                // unlike an unquoted one.
                tr.keepCase.insert(last.up);
            } else if (last.k == Node::Tok && last.type == T::Ident && !reserved(last) && !beforeIsOperator) {
                hasAlias = true;
            }
            if (hasAlias) exprEnd = isKw(before, "AS") ? b - 2 : b - 1;
        }
        if (isOp(v[b - 1], "*")) {
            // A star stands for a number of columns that is not known here, so the positions in
            // `dates` no longer match the result. The list is therefore thrown away further down.
            star = true;
            continue;
        }
        if (!hasAlias && last.k == Node::Tok && last.type == T::QIdent)
            tr.keepCase.insert(last.up);  // a quoted column keeps its letter case
        // One entry per item in the order of the select list, so the index in selectDates is the
        // column's position.
        dates.push_back(an.seq(v, a, exprEnd));
        if (!hasAlias && !plainColumn(v, a, b, cat)) aliases.push_back({b, expressionName(v, a, b)});
    }
    // Inserted from the back so that the earlier positions stay valid. Each alias lands at the end
    // of its item, before the comma or FROM: count(*) FROM t becomes count(*) "COUNT(*)" FROM t.
    for (auto it = aliases.rbegin(); it != aliases.rend(); ++it) {
        Node alias;
        alias.type = T::QIdent;
        alias.pre = QStringLiteral(" ");
        alias.text = QLatin1Char('"') + it->second + QLatin1Char('"');
        alias.up = it->second;
        v.insert(v.begin() + long(it->first), alias);
    }
    if (!star) {
        tr.selectDates = dates;
        return;
    }
    // "SELECT * FROM (statement) [alias] ..." (the search dialogs wrap their statements so): the
    // columns are the inner statement's.
    if (items.size() == 1 && e + 1 < v.size() && isKw(v[e], "FROM") && v[e + 1].k == Node::Group &&
        !v[e + 1].kids.empty() && (isKw(v[e + 1].kids[0], "SELECT") || isKw(v[e + 1].kids[0], "WITH"))) {
        size_t k = e + 2;
        if (k < v.size() && isKw(v[k], "AS")) ++k;
        if (k < v.size() && isIdentLike(v[k]) && !reserved(v[k])) ++k;
        // The inner columns stand for the outer ones only if nothing else is joined. So after the
        // optional alias there must be the end or a reserved word other than a join word; a comma
        // is not a reserved word and fails the test.
        if (k == v.size() ||
            (reserved(v[k]) && !isKw(v[k], "JOIN") && !isKw(v[k], "LEFT") && !isKw(v[k], "INNER") &&
             !isKw(v[k], "CROSS") && !isKw(v[k], "NATURAL") && !isKw(v[k], "FULL") && !isKw(v[k], "RIGHT")))
            analyzeSelect(v[e + 1].kids, tr, cat);
    }
}

std::vector<Token> stripEnd(std::vector<Token> toks) {
    // drop a trailing ";" and a "/" line
    while (toks.size() >= 2) {
        // The token before End is tested repeatedly, so ";" followed by "/" on its own line loses
        // both. Blanks and comments of a dropped token move to End and are not lost.
        const Token& t = toks[toks.size() - 2];
        if (t.type == T::Op && (t.text == QLatin1String(";") || t.text == QLatin1String("/"))) {
            toks[toks.size() - 1].pre = t.pre + toks[toks.size() - 1].pre;
            toks.erase(toks.end() - 2);
        } else {
            break;
        }
    }
    return toks;
}

// The order of steps is fixed: result columns and dates are read from the tree as written, and
// only then is it rewritten. Parts of tr are filled along the way, so after an exception it must
// not be used.
void translateStatement(std::vector<Token> toks, Translation& tr, const OracleTranslator::Catalog& cat) {
    toks = stripEnd(std::move(toks));
    // A text of nothing but ";" or "/" is empty after stripping and ends here.
    if (toks.size() < 2) fail(QStringLiteral("ORA-00900: invalid SQL statement"));
    tr.verb = toks[0].type == T::Op && toks[0].text == QLatin1String("(") ? QStringLiteral("SELECT") : toks[0].up;
    // The closing semicolon is already gone, so one that remains separates two statements.
    for (const Token& t : toks)
        if (t.type == T::Op && t.text == QLatin1String(";"))
            fail(QStringLiteral("ORA-00911: invalid character: ';' (one statement at a time)"));
    size_t p = 0;
    std::vector<Node> nodes = buildSeq(toks, p, 0);
    if (tr.verb == QLatin1String("SELECT") || tr.verb == QLatin1String("WITH")) analyzeSelect(nodes, tr, cat);
    if (cat.columnIsDate) {
        // The tables of every level, from a first pass over a copy, then the dates where texts are wanted.
        std::vector<Node> copy = nodes;
        Ctx scan{cat, {}, {}};
        // The copy is rewritten just for the table list it leaves in scan. The marking itself has
        // to work on the untouched nodes, whose paths and clock words the analysis can still read.
        rewriteLevel(copy, scan, true);
        markDateText(nodes, Analyzer{cat}, DateResolver{cat, scan.tables});
    }
    // A fresh context, so the binds and tables found by the scan are not counted a second time.
    Ctx ctx{cat, {}, {}};
    rewriteLevel(nodes, ctx, true);
    tr.sql = (seqText(nodes) + toks.back().pre).trimmed();
    tr.params = ctx.params;
    tr.sourceTables = ctx.tables;
    tr.kind = Translation::Statement;
    tr.rendering = tr.sql;
}

// Translates one argument or assigned value of a block. The binds are merged into the list of the
// step, each name once, across its arguments.
QString expression(std::vector<Node> nodes, const OracleTranslator::Catalog& cat, QStringList& params) {
    Ctx ctx{cat, {}, {}};
    rewriteLevel(nodes, ctx, false);
    for (const QString& p : ctx.params)
        if (!params.contains(p)) params << p;
    return seqText(nodes).trimmed();
}

void translateBlock(const std::vector<Token>& toks, Translation& tr, const OracleTranslator::Catalog& cat);

// Expects a piece with at least one token besides the closing End, which buildSeq needs as its
// stop. Statements with a keyword of their own are tried first; what remains must be an assignment
// or a procedure call.
BlockStep parseStep(const std::vector<Token>& piece, const OracleTranslator::Catalog& cat) {
    BlockStep st;
    const QString up0 = piece[0].up;
    const size_t n = piece.size() - 1;  // without the End token
    auto text = [&] {
        QString s;
        for (size_t i = 0; i < n; ++i) s += piece[i].pre + piece[i].text;
        return s.trimmed();
    };
    if (piece[0].type == T::Ident) {
        if (up0 == QLatin1String("NULL") && n == 1) {
            st.kind = BlockStep::Null;
            return st;
        }
        if (up0 == QLatin1String("COMMIT") && (n == 1 || (n == 2 && piece[1].up == QLatin1String("WORK")))) {
            st.kind = BlockStep::Commit;
            return st;
        }
        if (up0 == QLatin1String("ROLLBACK")) {
            if (n == 1 || (n == 2 && piece[1].up == QLatin1String("WORK"))) {
                st.kind = BlockStep::Rollback;
                return st;
            }
            unsupportedPlsql(QStringLiteral("ROLLBACK TO SAVEPOINT"));
        }
        if (up0 == QLatin1String("RAISE")) {
            if (n == 1) {
                st.kind = BlockStep::Raise;
                return st;
            }
            unsupportedPlsql(QStringLiteral("RAISE of a named exception"));
        }
        if (up0 == QLatin1String("INSERT") || up0 == QLatin1String("UPDATE") || up0 == QLatin1String("DELETE")) {
            Translation sub;
            // The piece goes through the same path as a statement sent alone, so names, operators
            // and dates in it follow the same rules.
            translateStatement(piece, sub, cat);
            st.kind = BlockStep::Dml;
            st.sql = sub.sql;
            st.verb = sub.verb;
            st.params = sub.params;
            return st;
        }
        if (up0 == QLatin1String("BEGIN")) {
            // A nested block: its own savepoint and exception handler.
            auto sub = std::make_shared<Translation>();
            // The binds of the inner block are passed up through st.params, so the outer block's
            // list includes them.
            translateBlock(piece, *sub, cat);
            st.kind = BlockStep::Block;
            st.params = sub->params;
            st.block = sub;
            return st;
        }
        if (up0 == QLatin1String("SELECT") || up0 == QLatin1String("WITH"))
            unsupportedPlsql(QStringLiteral("SELECT ... INTO"));
        static const QSet<QString> plsql = {
            QStringLiteral("IF"),        QStringLiteral("LOOP"),    QStringLiteral("FOR"),
            QStringLiteral("WHILE"),     QStringLiteral("DECLARE"), QStringLiteral("BEGIN"),
            QStringLiteral("CASE"),      QStringLiteral("GOTO"),    QStringLiteral("EXIT"),
            QStringLiteral("RETURN"),    QStringLiteral("EXECUTE"), QStringLiteral("OPEN"),
            QStringLiteral("FETCH"),     QStringLiteral("CLOSE"),   QStringLiteral("SAVEPOINT"),
            QStringLiteral("SET"),       QStringLiteral("LOCK"),    QStringLiteral("MERGE"),
            QStringLiteral("PRAGMA"),    QStringLiteral("FORALL"),  QStringLiteral("CONTINUE"),
            QStringLiteral("ELSIF"),     QStringLiteral("ELSE"),    QStringLiteral("END"),
            QStringLiteral("EXCEPTION"), QStringLiteral("WHEN")};
        // Without this test a word such as EXIT, being a lone name, would pass as a call to a
        // procedure called exit.
        if (plsql.contains(up0)) unsupportedPlsql(up0);
    }
    if (piece[0].type != T::Ident && piece[0].type != T::QIdent)
        fail(QStringLiteral("ORA-06550: PLS-00103: unexpected \"%1\" in the block").arg(piece[0].text));
    size_t p = 0;
    std::vector<Node> nodes = buildSeq(piece, p, 0);
    const size_t pe = pathEnd(nodes, 0);
    QStringList parts;
    for (size_t i = 0; i < pe; i += 2) parts << nameOf(nodes[i]).toLower();
    const QString name = parts.join(QLatin1Char('.'));
    if (pe < nodes.size() && isOp(nodes[pe], ":=")) {
        // Local variables cannot exist, as DECLARE is refused, so the only target is a package
        // variable written as schema.package.variable.
        if (parts.size() != 3 || !OracleTranslator::isSchema(parts[0]))
            fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name.toUpper()));
        st.kind = BlockStep::Assign;
        st.name = name;
        std::vector<Node> expr(nodes.begin() + long(pe) + 1, nodes.end());
        if (expr.empty())
            fail(QStringLiteral("ORA-06550: PLS-00103: missing expression after ':=' in '%1'").arg(text()));
        st.args << expression(expr, cat, st.params);
        return st;
    }
    // A call is a name alone or a name followed by exactly one group. The name is kept in lower
    // case with its points, not in the flat form used for functions inside SQL.
    if (pe == nodes.size() || (pe + 1 == nodes.size() && nodes[pe].k == Node::Group)) {
        st.kind = BlockStep::Call;
        st.name = name;
        if (pe < nodes.size()) {
            const auto& kids = nodes[pe].kids;
            for (const auto& [a, b] : splitCommas(kids, 0, kids.size())) {
                for (size_t i = a; i < b; ++i)
                    if (isOp(kids[i], "=>")) unsupportedPlsql(QStringLiteral("named notation (=>)"));
                // An empty range comes from a stray comma, as in p(1,,2). Empty parentheses give
                // no range at all and mean a call without arguments.
                if (a == b) fail(QStringLiteral("ORA-06550: PLS-00103: missing argument in '%1'").arg(text()));
                st.args << expression(std::vector<Node>(kids.begin() + long(a), kids.begin() + long(b)), cat,
                                      st.params);
            }
        }
        return st;
    }
    fail(QStringLiteral("ORA-06550: PL/SQL statement not supported by the embedded server: %1").arg(text()));
}

void translateBlock(const std::vector<Token>& toks, Translation& tr, const OracleTranslator::Catalog& cat) {
    tr.kind = Translation::Block;
    tr.verb = QStringLiteral("BEGIN");
    // split after BEGIN at ";" outside parentheses and CASE
    std::vector<std::vector<Token>> pieces;
    std::vector<Token> cur;
    // A semicolon splits only when both counters are zero. The first token is BEGIN itself, so
    // reading starts at 1.
    int depth = 0, caseDepth = 0;
    size_t i = 1;
    bool ended = false;
    for (; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.type == T::End) break;
        if (t.type == T::Op && t.text == QLatin1String("("))
            ++depth;
        else if (t.type == T::Op && t.text == QLatin1String(")"))
            --depth;
        else if (t.type == T::Ident && t.up == QLatin1String("CASE"))
            ++caseDepth;
        else if (t.type == T::Ident && t.up == QLatin1String("END") && caseDepth > 0 &&
                 !(i + 1 < toks.size() && toks[i + 1].type == T::Ident && toks[i + 1].up == QLatin1String("CASE")))
            --caseDepth;
        // Only a BEGIN at the start of a statement opens a nested block, hence the test that
        // nothing has been gathered yet.
        if (t.type == T::Ident && t.up == QLatin1String("BEGIN") && cur.empty() && depth == 0 && caseDepth == 0) {
            // A nested block is one statement of this one: everything up to its own END;
            std::vector<Token> sub;
            int level = 0, cases = 0;
            for (; i < toks.size() && toks[i].type != T::End; ++i) {
                const Token& u = toks[i];
                sub.push_back(u);
                if (u.type != T::Ident) continue;
                // END IF, END LOOP and END CASE close something other than the block, so such an
                // END must not lower the block level.
                const bool closesOther =
                    i + 1 < toks.size() && toks[i + 1].type == T::Ident &&
                    (toks[i + 1].up == QLatin1String("IF") || toks[i + 1].up == QLatin1String("LOOP") ||
                     toks[i + 1].up == QLatin1String("CASE"));
                // The CASE in END CASE is not a new one; the token before the current one, at
                // size() - 2, tells the two apart.
                if (u.up == QLatin1String("CASE") &&
                    !(sub.size() > 1 && sub[sub.size() - 2].up == QLatin1String("END")))
                    ++cases;
                else if (u.up == QLatin1String("BEGIN"))
                    ++level;
                else if (u.up == QLatin1String("END") && !closesOther) {
                    // An END belongs to the innermost open CASE first and closes a block only when
                    // none is open.
                    if (cases > 0) {
                        --cases;
                    } else if (--level == 0) {
                        if (i + 1 < toks.size() && toks[i + 1].type == T::Op && toks[i + 1].text == QLatin1String(";"))
                            sub.push_back(toks[++i]);
                        break;
                    }
                }
            }
            if (level != 0) fail(QStringLiteral("ORA-06550: PLS-00103: the block has no END;"));
            // The pieces are parsed on their own by parseStep, so each needs its own End token.
            Token end;
            end.type = T::End;
            sub.push_back(end);
            pieces.push_back(sub);
            continue;
        }
        if (t.type == T::Op && t.text == QLatin1String(";") && depth == 0 && caseDepth == 0) {
            // Recognises the END of this block, alone or with a label: "END;" or "END name;". END
            // IF, END LOOP and END CASE are excluded, because they do not end the block.
            if (!cur.empty() && cur[0].type == T::Ident && cur[0].up == QLatin1String("END") &&
                (cur.size() == 1 || (cur.size() == 2 && cur[1].type == T::Ident && cur[1].up != QLatin1String("IF") &&
                                     cur[1].up != QLatin1String("LOOP") && cur[1].up != QLatin1String("CASE")))) {
                ended = true;
                ++i;
                break;
            }
            Token end;
            end.type = T::End;
            cur.push_back(end);
            pieces.push_back(cur);
            cur.clear();
            continue;
        }
        cur.push_back(t);
    }
    if (!ended) {
        if (!cur.empty() && cur[0].type == T::Ident && cur[0].up == QLatin1String("END") && cur.size() <= 2)
            ended = true;  // "END" without the final semicolon
        else
            fail(QStringLiteral("ORA-06550: PLS-00103: the block has no END;"));
    }
    // Behind the block only the usual terminators may follow. Anything else would otherwise be
    // dropped without a word.
    for (; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.type == T::End) break;
        if (!(t.type == T::Op && (t.text == QLatin1String("/") || t.text == QLatin1String(";"))))
            fail(QStringLiteral("ORA-06550: PLS-00103: unexpected \"%1\" after the end of the block").arg(t.text));
    }
    bool inHandler = false, raised = false;
    for (auto piece : pieces) {
        if (piece.size() <= 1) continue;  // an empty statement ";"
        // No semicolon follows THEN, so the handler's head is joined to its first statement in one
        // piece. The four head words are erased and the rest is parsed as an ordinary step; the
        // piece is a copy, so this leaves `pieces` alone.
        if (piece[0].type == T::Ident && piece[0].up == QLatin1String("EXCEPTION")) {
            if (inHandler) unsupportedPlsql(QStringLiteral("EXCEPTION"));
            if (!(piece.size() > 4 && piece[1].up == QLatin1String("WHEN") && piece[2].up == QLatin1String("OTHERS") &&
                  piece[3].up == QLatin1String("THEN")))
                unsupportedPlsql(QStringLiteral("an exception handler other than WHEN OTHERS"));
            inHandler = true;
            tr.hasHandler = true;
            piece.erase(piece.begin(), piece.begin() + 4);
            if (piece.size() <= 1) fail(QStringLiteral("ORA-06550: PLS-00103: the exception handler has no statement"));
        }
        if (piece[0].type == T::Ident && piece[0].up == QLatin1String("WHEN") && inHandler)
            unsupportedPlsql(QStringLiteral("a second exception handler"));
        BlockStep st = parseStep(piece, cat);
        if (st.kind == BlockStep::Raise && !inHandler)
            unsupportedPlsql(QStringLiteral("RAISE outside an exception handler"));
        // Tested before the flag is set for the current step, so RAISE itself passes and whatever
        // comes after it is refused.
        if (raised) fail(QStringLiteral("ORA-06550: PLS-00103: statements after RAISE are never reached"));
        if (st.kind == BlockStep::Raise) raised = true;
        for (const QString& p : st.params)
            if (!tr.params.contains(p)) tr.params << p;
        (inHandler ? tr.handler : tr.steps).push_back(st);
    }
    // readable form
    auto render = [](const BlockStep& s) -> QString {
        switch (s.kind) {
            case BlockStep::Call:
                return QStringLiteral("CALL %1(%2)").arg(s.name, s.args.join(QStringLiteral(", ")));
            case BlockStep::Dml:
                return s.sql;
            case BlockStep::Assign:
                return QStringLiteral("%1 := %2").arg(s.name, s.args.value(0));
            case BlockStep::Null:
                return QStringLiteral("NULL");
            case BlockStep::Commit:
                return QStringLiteral("COMMIT (keeps the work so far)");
            case BlockStep::Rollback:
                return QStringLiteral("ROLLBACK TO the start of the block");
            case BlockStep::Raise:
                return QStringLiteral("RAISE");
            case BlockStep::Block: {
                // The nested text already ends in a semicolon, and the caller adds one to each
                // step, so the last character is cut. Lines after the first are moved in by two
                // blanks; the caller indents the first.
                QString nested = s.block->rendering;
                return nested.replace(QLatin1Char('\n'), QStringLiteral("\n  ")).chopped(1);
            }
        }
        return QString();
    };
    QStringList lines{QStringLiteral("BEGIN -- runs inside a savepoint")};
    for (const auto& s : tr.steps) lines << QStringLiteral("  ") + render(s) + QLatin1Char(';');
    if (tr.hasHandler) {
        lines << QStringLiteral("EXCEPTION WHEN OTHERS THEN");
        for (const auto& s : tr.handler) lines << QStringLiteral("  ") + render(s) + QLatin1Char(';');
    }
    lines << QStringLiteral("END;");
    tr.rendering = lines.join(QLatin1Char('\n'));
}

}  // namespace

OracleTranslator::OracleTranslator(Catalog catalog) : catalog_(std::move(catalog)) {
    // Missing lookups are replaced by ones that answer "no", so the rewriting can call them
    // without a test. columnIsDate is not filled in: when it is empty, translateStatement skips
    // the marking of date texts altogether.
    if (!catalog_.isFunction) catalog_.isFunction = [](const QString&) { return false; };
    if (!catalog_.functionTakesNoArgs) catalog_.functionTakesNoArgs = [](const QString&) { return false; };
    if (!catalog_.isPackageVariable) catalog_.isPackageVariable = [](const QString&) { return false; };
    if (!catalog_.isPackage) catalog_.isPackage = [](const QString&) { return false; };
}

// Chooses the treatment by the first words, and whatever is not listed goes to translateStatement
// as plain SQL. A quoted name or an operator in first place gives an empty up0 and so takes that
// way too.
std::shared_ptr<const Translation> OracleTranslator::translate(const QString& sql) const {
    auto tr = std::make_shared<Translation>();
    const std::vector<Token> toks = tokenize(sql);
    if (toks.size() < 2) fail(QStringLiteral("ORA-00900: invalid SQL statement (empty)"));
    const Token& first = toks[0];
    const QString up0 = first.type == T::Ident ? first.up : QString();
    // Gives an empty text beyond the end, so the tests on the second and third word need no length
    // check.
    auto upAt = [&](size_t i) { return i < toks.size() ? toks[i].up : QString(); };
    if (up0 == QLatin1String("BEGIN")) {
        translateBlock(toks, *tr, catalog_);
    } else if (up0 == QLatin1String("DECLARE")) {
        unsupportedPlsql(QStringLiteral("DECLARE (local declarations)"));
    } else if (up0 == QLatin1String("SET") && upAt(1) == QLatin1String("ROLE")) {
        // The embedded server has no roles; its file is the access control. A server engine takes the
        // role named (SET ROLE name [IDENTIFIED BY password]): settingName "ROLE", settingValue the name.
        tr->kind = Translation::NoOp;
        tr->verb = QStringLiteral("SET");
        tr->rendering = QStringLiteral("-- SET ROLE: the embedded server has no roles; nothing to do");
        // The counts include the End token: SET ROLE name makes 4, and with IDENTIFIED BY and a
        // password it is 7. Only the role name is copied into the result, in upper case; other
        // forms still do nothing but leave the setting empty.
        const auto t = stripEnd(toks);
        if (t.size() >= 4 && t[2].type == T::Ident &&
            (t.size() == 4 ||
             (t.size() >= 7 && t[3].up == QLatin1String("IDENTIFIED") && t[4].up == QLatin1String("BY")))) {
            tr->settingName = QStringLiteral("ROLE");
            tr->settingValue = t[2].up;
        }
    } else if ((up0 == QLatin1String("COMMIT") || up0 == QLatin1String("ROLLBACK")) && stripEnd(toks).size() <= 3) {
        // Up to three tokens with End covers COMMIT and COMMIT WORK. Longer forms such as ROLLBACK
        // TO SAVEPOINT do not come here.
        tr->kind = Translation::NoOp;
        tr->verb = up0;
        tr->rendering = QStringLiteral("-- %1: every statement commits by itself").arg(up0);
    } else if (up0 == QLatin1String("ALTER") && upAt(1) == QLatin1String("SESSION") &&
               upAt(2) == QLatin1String("SET")) {
        const auto t = stripEnd(toks);
        // ALTER SESSION SET name = value is six tokens plus End, so exactly one setting per
        // statement is accepted.
        if (t.size() != 7 || t[3].type != T::Ident || t[4].text != QLatin1String("=") ||
            (t[5].type != T::String && t[5].type != T::Ident && t[5].type != T::Number))
            fail(QStringLiteral("ORA-00922: missing or invalid option in ALTER SESSION"));
        tr->kind = Translation::SessionSetting;
        tr->verb = QStringLiteral("ALTER");
        tr->settingName = t[3].up;
        // A quoted value is stored without its outer quotes and with doubled quotes made single; a
        // bare word or number is taken as written.
        QString value = t[5].text;
        if (t[5].type == T::String)
            value = value.mid(1, value.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        tr->settingValue = value;
        tr->rendering = QStringLiteral("-- session setting %1 = '%2'").arg(tr->settingName, value);
    } else {
        translateStatement(toks, *tr, catalog_);
    }
    return tr;
}

bool OracleTranslator::isSchema(const QString& name) {
    // This fixed list decides how a two-part name is read: schema.table if the first part is in
    // it, otherwise alias.column. A schema not listed here would be taken for a table alias and
    // left as written.
    static const QSet<QString> schemas = {QStringLiteral("kavro"),     QStringLiteral("kavro_pcp"),
                                          QStringLiteral("kavro_ven"), QStringLiteral("kavro_fis"),
                                          QStringLiteral("kavro_mat"), QStringLiteral("kavro_pec")};
    return schemas.contains(name.toLower());
}

QString OracleTranslator::tableName(const QString& schema, const QString& name) {
    // Two underscores stand for the point, since the schema becomes part of a single table name.
    // oracleName reads the same pair back, so both have to change together.
    return (schema + QStringLiteral("__") + name).toLower();
}

QString OracleTranslator::functionName(const QString& qualifiedName) {
    return qualifiedName.toLower().replace(QLatin1Char('.'), QLatin1String("__"));
}

QString OracleTranslator::oracleName(const QString& sqliteName) {
    // Splits at the first pair of underscores and only if a known schema stands before it; another
    // name that happens to contain the pair is just put in upper case. Later pairs stay as they
    // are, so a flat function name is not fully turned back into schema.package.function.
    const int i = sqliteName.indexOf(QLatin1String("__"));
    if (i > 0 && isSchema(sqliteName.left(i)))
        return (sqliteName.left(i) + QLatin1Char('.') + sqliteName.mid(i + 2)).toUpper();
    return sqliteName.toUpper();
}

}  // namespace db
