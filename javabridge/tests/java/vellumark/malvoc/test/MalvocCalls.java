package vellumark.malvoc.test;

import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

import vellumark.malvoc.Malvoc;

/**
 * Runs a list of bridge calls in this JVM and writes each answer to the file
 * named by the system property malvoc.results, one line per call:
 * index, method, kind (int, str, null or throw) and value, separated by tabs.
 *
 * A call is one argument: the method name and its parameters separated by
 * '|'. A parameter "\N" is null, "\Rn" is the string answer of call n (a
 * session text, say); in every other one a backslash, 'u' and four hex digits
 * stand for that UTF-16 unit, so any text survives the command line whatever
 * the locale.
 * Values written back escape every unit outside printable ASCII (and the
 * backslash) the same way. Exit status 0 when no call threw.
 */
public final class MalvocCalls {
    private MalvocCalls() {
    }

    public static void main(String[] args) throws IOException {
        Malvoc bridge = new Malvoc();
        Object[] answers = new Object[args.length];
        boolean threw = false;
        try (Writer out = Files.newBufferedWriter(Paths.get(System.getProperty("malvoc.results")),
                StandardCharsets.US_ASCII)) {
            for (int i = 0; i < args.length; ++i) {
                String[] parts = args[i].split("\\|", -1);
                String[] p = new String[parts.length - 1];
                for (int j = 1; j < parts.length; ++j) p[j - 1] = decode(parts[j], answers);
                String answer;
                try {
                    answers[i] = call(bridge, parts[0], p);
                    answer = describe(answers[i]);
                } catch (Throwable t) {
                    threw = true;
                    answer = "throw\t" + escape(t.toString());
                }
                out.write(i + "\t" + parts[0] + "\t" + answer + "\n");
            }
        }
        System.exit(threw ? 1 : 0);
    }

    private static Object call(Malvoc m, String method, String[] p) {
        switch (method) {
            case "init":
                return m.init();
            case "release":
                return m.release();
            case "traceInit":
                return m.traceInit(p[0], Integer.parseInt(p[1]));
            case "retriveCert":
                return m.retriveCert();
            case "retrivePin":
                return m.retrivePin(p[0], p[1], p[2], p[3]);
            case "saveCertsToFile":
                return m.saveCertsToFile(p[0], p[1], p[2], p[3], p[4], p[5]);
            case "GetTimeMark":
                return m.GetTimeMark(p[0], p[1], Integer.parseInt(p[2]), p[3], p[4], p[5], p[6], p[7], p[8],
                        p[9], p[10], p[11], p[12], p[13], p[14]);
            case "createSession":
                return m.createSession(p[0], p[1], p[2]);
            case "closeSession":
                return m.closeSession(p[0], p[1], p[2], p[3]);
            case "remotesign":
                return m.remotesign(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], Integer.parseInt(p[8]), p[9]);
            default:
                throw new IllegalArgumentException("unknown method " + method);
        }
    }

    private static String describe(Object answer) {
        if (answer == null) return "null\t";
        if (answer instanceof Integer) return "int\t" + answer;
        return "str\t" + escape((String) answer);
    }

    private static String decode(String text, Object[] answers) {
        if (text.equals("\\N")) return null;
        if (text.startsWith("\\R")) return (String) answers[Integer.parseInt(text.substring(2))];
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '\\' && i + 5 < text.length() && text.charAt(i + 1) == 'u') {
                b.append((char) Integer.parseInt(text.substring(i + 2, i + 6), 16));
                i += 5;
            } else {
                b.append(c);
            }
        }
        return b.toString();
    }

    private static String escape(String text) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c >= 0x20 && c < 0x7F && c != '\\') b.append(c);
            else b.append(String.format("\\u%04x", (int) c));
        }
        return b.toString();
    }
}
